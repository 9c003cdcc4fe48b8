// How Foundation exports what only the stand-in has. The library is built
// with hidden visibility: a tweak sees FOUNDATION_EXPORT / CF_EXPORT (the
// phone's API); the other frameworks, the device and the tests also see what
// is marked with this, which lives in the internal headers only.
#pragma once

#define FOUNDATION_STANDIN_EXPORT __attribute__((visibility("default")))
