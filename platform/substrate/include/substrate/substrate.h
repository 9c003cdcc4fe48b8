// Method replacement, as CydiaSubstrate gives it to tweaks.
#pragma once

#include "objc/runtime.h"

#ifdef __cplusplus
#define SUBSTRATE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define SUBSTRATE_EXPORT extern __attribute__((visibility("default")))
#endif

// Makes `replacement` the class's method for `selector` and writes the
// implementation in effect before into *previous. When the class only
// inherits the selector, a method is added to the class itself, so the
// superclass and sibling classes are untouched, and *previous calls the
// superclass's implementation, looked up at each call (a later replacement
// in the superclass is seen). When nothing implements the selector, nothing
// changes, *previous is set to null and the system log says so. Replacing
// twice chains: the second replacement's *previous is the first replacement.
SUBSTRATE_EXPORT void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous);
