// Foundation for platform code: the public surface (the header of the same
// name in include/) and the stand-in's own side of it, the helpers in
// namespace ns that platform code makes and reads objects with, device paths,
// property lists, preference domains, the run loop and the system log.
//
// Classes reached only by message: NSProcessInfo, NSBundle, NSFileManager,
// NSTask (see their files in src/ for the selectors). File operations take
// device paths (DevicePath.h). Error out-parameters (`error:`) are set to nil
// and the reason goes to the system log.
#pragma once

#include "../../include/Foundation/Foundation.h"
#include "Foundation/DevicePath.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSString.h"
#include "Foundation/PreferenceDomain.h"
#include "Foundation/PropertyList.h"
#include "Foundation/RunLoop.h"
#include "Foundation/SystemLog.h"
