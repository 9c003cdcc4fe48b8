// How AudioToolbox exports what only the stand-in has (the feedback recorder
// that the device and the tests read). The library is built with hidden
// visibility: a tweak sees AUDIOTOOLBOX_EXPORT only.
#pragma once

#define AUDIOTOOLBOX_STANDIN_EXPORT __attribute__((visibility("default")))
