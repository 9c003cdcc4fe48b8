// NSNumber: booleans, signed 64-bit integers and doubles, as property lists hold them.
#pragma once

#include <cstdint>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

struct NSNumber : NSObject {
    enum class Kind { Bool, Integer, Double } kind = Kind::Integer;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
};

namespace ns FOUNDATION_STANDIN_EXPORT {
// Autoreleased numbers. (Booleans are shared, immortal objects as on the phone.)
id number(bool value);
id number(std::int64_t value);
id number(int value);
id number(double value);
bool isNumber(id object);
// The usual conversions; nil and non-numbers give false / 0 / 0.0, strings convert like NSString's.
bool boolValue(id object);
std::int64_t integerValue(id object);
double doubleValue(id object);
}  // namespace ns
