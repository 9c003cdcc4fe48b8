// NSNumber: a boolean, a signed 64-bit integer or a double. Numbers compare by
// value across kinds (1, true and 1.0 are equal, and hash alike).
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using namespace ns::detail;
using Kind = NSNumber::Kind;

// Holds a value with a kind tag and converts it on request. asInteger and asDouble are the two
// conversions by kind, and comparison, text and the accessor methods are built on them. New
// objects come from newNumber, except that booleans are two shared objects made once. The C++
// functions at the end also accept strings, which they pass to string parsers.
NSNumber* num(id o) { return objc::storage<NSNumber>(o); }

// Returns an owned object. kind decides which field counts: readers look at boolean, integer or
// real accordingly, so callers pass 0 for the unused one.
id newNumber(Kind kind, std::int64_t integer, double real) {
    id object = class_createInstance(classes().NSNumber, 0);
    NSNumber* n = num(object);
    n->kind = kind;
    n->integer = integer;
    n->real = real;
    n->boolean = kind == Kind::Bool ? integer != 0 : false;
    return object;
}

// Both objects are made on the first call and made immortal, so callers get them without retain or
// autorelease and any number of releases does no harm.
id sharedBool(bool value) {
    static id yes = [] {
        id o = newNumber(Kind::Bool, 1, 1.0);
        makeImmortal(o);
        return o;
    }();
    static id no = [] {
        id o = newNumber(Kind::Bool, 0, 0.0);
        makeImmortal(o);
        return o;
    }();
    return value ? yes : no;
}

std::int64_t asInteger(const NSNumber* n) {
    switch (n->kind) {
        case Kind::Bool: return n->boolean ? 1 : 0;
        case Kind::Integer: return n->integer;
        case Kind::Double:
            // NaN and values outside the 64-bit range are handled first, because casting them is
            // undefined.
            if (std::isnan(n->real)) return 0;
            // The constant is 2 to the 63rd, one more than INT64_MAX, which a double cannot hold
            // exactly. Values from there up are pinned to the maximum.
            if (n->real >= 9.2233720368547758e18) return INT64_MAX;
            if (n->real <= -9.2233720368547758e18) return INT64_MIN;
            // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
            return static_cast<std::int64_t>(n->real);
    }
    return 0;
}
double asDouble(const NSNumber* n) {
    return n->kind == Kind::Double ? n->real : static_cast<double>(asInteger(n));
}

int compareNumbers(const NSNumber* a, const NSNumber* b) {
    // Two integers are compared as integers, because a double has 53 bits of precision:
    // 9007199254740993 and 9007199254740992 would look equal as doubles.
    if (a->kind != Kind::Double && b->kind != Kind::Double) {
        std::int64_t x = asInteger(a), y = asInteger(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = asDouble(a), y = asDouble(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

std::string numberText(const NSNumber* n) {
    // Booleans print as "1" or "0", like integers.
    if (n->kind != Kind::Double) return std::to_string(asInteger(n));
    if (std::isnan(n->real)) return "nan";
    if (std::isinf(n->real)) return n->real > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double:
    // 0.1 gives "0.1" and 1.0 gives "1". It adds no terminating zero, so the length comes from
    // result.ptr.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, n->real);
    return std::string(buffer, result.ptr);
}

id numberWithBool(Class, SEL, bool v) { return sharedBool(v); }
id numberWithInteger(Class, SEL, long v) { return objc_autorelease(newNumber(Kind::Integer, v, 0)); }
id numberWithInt(Class, SEL, int v) { return objc_autorelease(newNumber(Kind::Integer, v, 0)); }
id numberWithUnsignedInteger(Class, SEL, unsigned long v) {
    return objc_autorelease(newNumber(Kind::Integer, static_cast<std::int64_t>(v), 0));
}
id numberWithDouble(Class, SEL, double v) { return objc_autorelease(newNumber(Kind::Double, 0, v)); }
// The float is widened as it is, so 0.1f is held, and printed, as 0.10000000149011612.
id numberWithFloat(Class, SEL, float v) { return objc_autorelease(newNumber(Kind::Double, 0, v)); }

bool boolValue(id self, SEL) { return ns::boolValue(self); }
long integerValue(id self, SEL) { return asInteger(num(self)); }
long long longLongValue(id self, SEL) { return asInteger(num(self)); }
unsigned long unsignedIntegerValue(id self, SEL) { return static_cast<unsigned long>(asInteger(num(self))); }
// Keeps the low 32 bits of the integer: 4294967297 gives 1.
int intValue(id self, SEL) { return static_cast<int>(asInteger(num(self))); }
double doubleValue(id self, SEL) { return asDouble(num(self)); }
float floatValue(id self, SEL) { return static_cast<float>(asDouble(num(self))); }

bool isEqualToNumber(id self, SEL, id other) {
    return other == self || (ns::isNumber(other) && compareNumbers(num(self), num(other)) == 0);
}
unsigned long hash(id self, SEL) {
    const NSNumber* n = num(self);
    // A double with a fraction equals no integer, so 1.5 is hashed as a double. 1.0 goes on to the
    // integer hash, where it meets 1 and true.
    if (n->kind == Kind::Double && (n->real != std::floor(n->real) || std::fabs(n->real) >= 9.2e18)) {
        return std::hash<double>{}(n->real);
    }
    return std::hash<std::int64_t>{}(asInteger(n));
}
NSInteger compare(id self, SEL, id other) {
    // Ordering needs a number on both sides, so nil and other classes throw, where isEqual:
    // answers false.
    if (!ns::isNumber(other)) throw objc::Exception("NSInvalidArgumentException", "-[NSNumber compare:]: nil or not a number");
    return compareNumbers(num(self), num(other));
}
id description(id self, SEL) { return ns::string(numberText(num(self))); }

}  // namespace

namespace ns {

namespace detail {

void registerNumbers() {
    classes().NSNumber = objc::ClassBuilder<NSNumber>("NSNumber", "NSObject")
                             .classMethod("numberWithBool:", ::numberWithBool)
                             .classMethod("numberWithInteger:", ::numberWithInteger)
                             .classMethod("numberWithLongLong:", ::numberWithInteger)
                             .classMethod("numberWithLong:", ::numberWithInteger)
                             .classMethod("numberWithInt:", ::numberWithInt)
                             .classMethod("numberWithUnsignedInteger:", ::numberWithUnsignedInteger)
                             .classMethod("numberWithDouble:", ::numberWithDouble)
                             .classMethod("numberWithFloat:", ::numberWithFloat)
                             .method("boolValue", ::boolValue)
                             .method("integerValue", ::integerValue)
                             .method("longValue", ::integerValue)
                             .method("longLongValue", ::longLongValue)
                             .method("unsignedIntegerValue", ::unsignedIntegerValue)
                             .method("intValue", ::intValue)
                             .method("doubleValue", ::doubleValue)
                             .method("floatValue", ::floatValue)
                             .method("isEqual:", ::isEqualToNumber)
                             .method("isEqualToNumber:", ::isEqualToNumber)
                             .method("hash", ::hash)
                             .method("compare:", ::compare)
                             .method("description", ::description)
                             .method("stringValue", ::description)
                             .method("copyWithZone:", ns::detail::copyOfImmutable)
                             .registerClass();
    // One call makes both shared booleans, since both statics are set up before the return. It
    // must follow the assignment above, because newNumber reads classes().NSNumber.
    sharedBool(true);
}

}  // namespace detail

id number(bool value) { return sharedBool(value); }
id number(std::int64_t value) { return objc_autorelease(newNumber(Kind::Integer, value, 0)); }
// Without this overload a plain int such as number(5) would be ambiguous between the bool, 64-bit
// and double versions.
id number(int value) { return number(static_cast<std::int64_t>(value)); }
id number(double value) { return objc_autorelease(newNumber(Kind::Double, 0, value)); }

bool isNumber(id object) { return detail::isOwnKind(object, detail::OwnClass::Number, detail::classes().NSNumber); }

bool boolValue(id object) {
    if (isNumber(object)) {
        const NSNumber* n = num(object);
        // A double is tested directly and not through asInteger, which would turn 0.5 into 0 and
        // so into false.
        return n->kind == Kind::Double ? n->real != 0 : asInteger(n) != 0;
    }
    if (isString(object)) return detail::stringBool(objc::storage<NSString>(object)->text);
    return false;
}

// Strings are parsed, while nil and objects of other classes give 0, so the result alone does not
// show whether there was a number.
std::int64_t integerValue(id object) {
    if (isNumber(object)) return asInteger(num(object));
    if (isString(object)) return detail::stringInteger(objc::storage<NSString>(object)->text);
    return 0;
}

double doubleValue(id object) {
    if (isNumber(object)) return asDouble(num(object));
    if (isString(object)) return detail::stringDouble(objc::storage<NSString>(object)->text);
    return 0.0;
}

}  // namespace ns
