// Foundation: the value classes, process and bundle information, files and
// property lists, the system log, notifications and the run loop.
//
// The classes are runtime classes (NSString, NSNumber, NSArray, ...) reached
// by messages like any other; the helpers in namespace ns are the C++ side
// that platform code uses to make and read them.
//
// Classes reached only by message: NSProcessInfo, NSBundle, NSFileManager,
// NSTask (see their files in src/ for the selectors). File operations take
// device paths (DevicePath.h). Error out-parameters (`error:`) are typed id*:
// pass static_cast<id*>(nullptr); they are set to nil and the reason goes to
// the system log.
#pragma once

#include "Foundation/DarwinNotify.h"
#include "Foundation/DevicePath.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSString.h"
#include "Foundation/PreferenceDomain.h"
#include "Foundation/PropertyList.h"
#include "Foundation/RunLoop.h"
#include "Foundation/SystemLog.h"
