// Foundation: the value classes, process and bundle information, files and
// property lists, the system log, notifications and the run loop.
//
// The classes are runtime classes (NSString, NSNumber, NSArray, ...) reached
// by messages like any other; the helpers in namespace ns are the C++ side
// that platform code uses to make and read them.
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
