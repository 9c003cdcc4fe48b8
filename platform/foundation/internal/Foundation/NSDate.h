// NSDate: an instant, seconds since the reference date (2001-01-01 00:00:00
// UTC) as property lists store it. The public surface (NSTimeInterval) is the
// header of the same name in include/; this adds the storage and the helpers
// that platform code makes and reads dates with.
#pragma once

#include "../../include/Foundation/NSDate.h"

#include <string>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

struct NSDate : NSObject {
    double sinceReferenceDate = 0;  // kept exactly as read or given, to the bit
};

namespace ns FOUNDATION_STANDIN_EXPORT {
id date(double sinceReferenceDate);  // autoreleased
bool isDate(id object);
double timeIntervalSinceReferenceDate(id date);  // 0 for nil or a non-date
// "2026-01-01 00:00:00 +0000", as NSDate's description reads.
std::string dateText(double sinceReferenceDate);
}  // namespace ns
