// Foundation, as `#import <Foundation/Foundation.h>` gives it to a tweak.
//
// The classes are runtime classes (NSString, NSNumber, NSArray, NSDictionary,
// NSDate, NSData, NSProcessInfo, NSBundle, NSFileManager, NSTask ...) reached by messages like
// any other; this header holds the types, constants and C functions around
// them. File operations take the phone's absolute paths. Error out-parameters
// (`error:`) are typed id*: pass static_cast<id*>(nullptr).
#pragma once

#include "Foundation/DarwinNotify.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObjCRuntime.h"
#include "Foundation/NSRange.h"
#include "Foundation/NSString.h"
