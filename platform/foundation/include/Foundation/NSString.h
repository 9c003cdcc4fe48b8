// NSString / NSMutableString: UTF-8 text.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "objc/message.h"

struct NSRange {
    NSUInteger location;
    NSUInteger length;
};
template <>
struct objc::TypeEncoding<NSRange> {
    static constexpr FixedString value{"{_NSRange=QQ}"};
};

struct NSString : NSObject {
    std::string text;  // UTF-8
};

namespace ns {

// A new autoreleased string (+0), or an owned one (+1).
id string(std::string_view text);
objc::Strong<> makeString(std::string_view text);

// The UTF-8 text of a string; empty for nil or a non-string.
std::string text(id string);
bool isString(id object);

// "%@" takes an object (its description), the other conversions are printf's.
// Autoreleased.
id format(const char* format, ...);
std::string formatText(const char* format, ...);
std::string formatTextV(const char* format, va_list arguments);

// The description of any object, as %@ would print it ("(null)" for nil).
std::string describe(id object);

}  // namespace ns

extern "C" {
// Class lookup by name: NSClassFromString(@"UIView").
Class NSClassFromString(id name);
id NSStringFromClass(Class cls);      // autoreleased
id NSStringFromSelector(SEL sel);     // autoreleased
SEL NSSelectorFromString(id name);
}
