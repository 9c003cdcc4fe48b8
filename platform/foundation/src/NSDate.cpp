// NSDate: an immutable instant, held as the double that property lists store
// (seconds since 2001-01-01 00:00:00 UTC), never rounded, so a date read from
// a file is written back to the bit. Dates compare and hash by that double.
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using namespace ns::detail;

// Wraps one double per object and converts at the edges between Unix time and the 2001 reference
// date. Every creator goes through newDate, which needs the class that registerDates stores in
// classes(). Comparison and hashing read the stored double directly, while the text form comes
// from dateText, which also works on a bare double.
NSDate* storageOf(id o) { return objc::storage<NSDate>(o); }

// Returns an owned object; the creators that hand it out autorelease it.
id newDate(double sinceReferenceDate) {
    id object = class_createInstance(classes().NSDate, 0);
    storageOf(object)->sinceReferenceDate = sinceReferenceDate;
    return object;
}

double now() {
    using namespace std::chrono;
    // The system clock counts from 1970, so the offset between the two epochs is taken off to get
    // the stored form.
    const double since1970 = duration<double>(system_clock::now().time_since_epoch()).count();
    return since1970 - NSTimeIntervalSince1970;
}

id date(Class, SEL) { return objc_autorelease(newDate(now())); }
id dateWithTimeIntervalSinceReferenceDate(Class, SEL, double interval) { return objc_autorelease(newDate(interval)); }
// The offset is 978307200 seconds, so Unix time 1000000000 is stored as 21692800.
id dateWithTimeIntervalSince1970(Class, SEL, double interval) {
    return objc_autorelease(newDate(interval - NSTimeIntervalSince1970));
}

double timeIntervalSinceReferenceDate(id self, SEL) { return storageOf(self)->sinceReferenceDate; }
double timeIntervalSince1970(id self, SEL) { return storageOf(self)->sinceReferenceDate + NSTimeIntervalSince1970; }

// The identity test comes first, so a date holding NaN still equals itself although NaN == NaN is
// false.
bool isEqualToDate(id self, SEL, id other) {
    return other == self || (ns::isDate(other) && storageOf(other)->sinceReferenceDate == storageOf(self)->sinceReferenceDate);
}
unsigned long hash(id self, SEL) {
    // +0 and -0 are equal, so they hash alike.
    const double value = storageOf(self)->sinceReferenceDate;
    return std::hash<double>{}(value == 0 ? 0.0 : value);
}
NSComparisonResult compare(id self, SEL, id other) {
    // nil and other classes have no place in the order, so they raise an exception, unlike in
    // isEqualToDate:, which answers false.
    if (!ns::isDate(other)) throw objc::Exception("NSInvalidArgumentException", "-[NSDate compare:]: nil or not a date");
    const double a = storageOf(self)->sinceReferenceDate, b = storageOf(other)->sinceReferenceDate;
    return a < b ? NSOrderedAscending : a > b ? NSOrderedDescending : NSOrderedSame;
}
id description(id self, SEL) { return ns::string(ns::dateText(storageOf(self)->sinceReferenceDate)); }

}  // namespace

namespace ns {

namespace detail {

void registerDates() {
    classes().NSDate = objc::ClassBuilder<NSDate>("NSDate", "NSObject")
                           .classMethod("date", ::date)
                           .classMethod("dateWithTimeIntervalSinceReferenceDate:", ::dateWithTimeIntervalSinceReferenceDate)
                           .classMethod("dateWithTimeIntervalSince1970:", ::dateWithTimeIntervalSince1970)
                           .method("timeIntervalSinceReferenceDate", ::timeIntervalSinceReferenceDate)
                           .method("timeIntervalSince1970", ::timeIntervalSince1970)
                           .method("isEqualToDate:", ::isEqualToDate)
                           .method("isEqual:", ::isEqualToDate)
                           .method("hash", ::hash)
                           .method("compare:", ::compare)
                           .method("description", ::description)
                           .method("copyWithZone:", ns::detail::copyOfImmutable)
                           .registerClass();
}

}  // namespace detail

id date(double sinceReferenceDate) { return objc_autorelease(newDate(sinceReferenceDate)); }
bool isDate(id object) { return detail::isKind(object, detail::classes().NSDate); }
// An object that is not a date gives 0, which is also the reference date itself; use isDate to
// tell them apart.
double timeIntervalSinceReferenceDate(id date) { return isDate(date) ? storageOf(date)->sinceReferenceDate : 0; }

std::string dateText(double sinceReferenceDate) {
    // Infinities and NaN are answered first, because converting them to time_t below would be
    // undefined.
    if (!std::isfinite(sinceReferenceDate)) return sinceReferenceDate > 0 ? "inf" : sinceReferenceDate < 0 ? "-inf" : "nan";
    // Rounds down, not towards zero, which matters before 1970: half a second before that epoch is
    // -0.5, which becomes -1 and prints as 1969-12-31 23:59:59. Truncation would give 1970-01-01
    // 00:00:00.
    const double since1970 = std::floor(sinceReferenceDate + NSTimeIntervalSince1970);
    std::tm utc{};
    // Clamped before the cast, since a double beyond the range of time_t has no defined
    // conversion. The limit is about 212 million years, so the year still fits the int in std::tm.
    const std::time_t seconds = since1970 > 6.7e15 ? static_cast<std::time_t>(6.7e15)
                                : since1970 < -6.7e15 ? static_cast<std::time_t>(-6.7e15)
                                                      : static_cast<std::time_t>(since1970);
    if (!gmtime_r(&seconds, &utc)) return "(a date out of range)";
    char text[64];
    // The broken-down time is already UTC, so the zone can be fixed text. A stored 0 prints as
    // "2001-01-01 00:00:00 +0000".
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

}  // namespace ns
