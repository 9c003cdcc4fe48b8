// NSString and NSMutableString are runtime classes reached by messages
// (UTF-8 text; `initWithUTF8String:`, `isEqualToString:`, `rangeOfString:`,
// `lastPathComponent`, `lowercaseString`, `hasPrefix:` ...). What a caller
// needs besides messages: the range that searches answer, and the functions
// that turn names into classes and selectors.
#pragma once

#include "Foundation/NSObjCRuntime.h"
#include "Foundation/NSRange.h"
