// What every Foundation header builds on: how Foundation exports its C
// functions, the system log, and classes and selectors by name.
#pragma once

#include "objc/runtime.h"

#ifdef __cplusplus
#define FOUNDATION_EXTERN extern "C"
#else
#define FOUNDATION_EXTERN extern
#endif
// Foundation's own functions and constants; the library exports nothing else
// that a tweak could reach.
#define FOUNDATION_EXPORT FOUNDATION_EXTERN __attribute__((visibility("default")))

// What compare: answers.
typedef NSInteger NSComparisonResult;
enum : NSInteger { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

// NSLog(@"format %@", object): one line in the system log. The format is a
// string object, as on the phone: "%@" takes an object (its description), the
// other conversions are printf's.
FOUNDATION_EXPORT void NSLog(id format, ...);

// Classes and selectors by name: NSClassFromString(@"UIView").
FOUNDATION_EXPORT Class NSClassFromString(id name);
FOUNDATION_EXPORT id NSStringFromClass(Class cls);   // autoreleased
FOUNDATION_EXPORT id NSStringFromSelector(SEL sel);  // autoreleased
FOUNDATION_EXPORT SEL NSSelectorFromString(id name);
