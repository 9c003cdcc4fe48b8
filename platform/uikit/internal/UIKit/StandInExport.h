// How UIKit exports what only the stand-in has. The library is built with
// hidden visibility: a tweak sees UIKIT_EXTERN (the phone's API); the other
// frameworks, the device and the tests also see what is marked with this
// (the storage structs with code of their own, the helpers in namespace
// uikit), which lives in the internal headers only.
#pragma once

#define UIKIT_STANDIN_EXPORT __attribute__((visibility("default")))
