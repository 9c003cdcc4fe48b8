// How UIKit exports its C functions and constants. The library is built with
// hidden visibility; what a tweak may reach is marked with this.
#pragma once

#include "objc/runtime.h"

#ifdef __cplusplus
#define UIKIT_EXTERN extern "C" __attribute__((visibility("default")))
#else
#define UIKIT_EXTERN extern __attribute__((visibility("default")))
#endif
