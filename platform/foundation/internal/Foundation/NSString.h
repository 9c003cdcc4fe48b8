// NSString / NSMutableString: UTF-8 text. The phone's surface (NSRange, the
// name functions) is the public header of the same name; this adds the
// storage and the C++ helpers that platform code makes and reads strings with.
#pragma once

#include "../../include/Foundation/NSString.h"

#include <cstdarg>
#include <string>
#include <string_view>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

struct NSString : NSObject {
    std::string text;  // UTF-8
};

namespace ns FOUNDATION_STANDIN_EXPORT {

// A new autoreleased string (+0), or an owned one (+1).
id string(std::string_view text);
objc::Strong<> makeString(std::string_view text);

// The UTF-8 text of a string; empty for nil or a non-string.
std::string text(id string);
// The same without a copy: a view of the string's own text, good while the
// string lives unchanged (for a caller that only reads it, there and then).
std::string_view textView(id string);
bool isString(id object);

// "%@" takes an object (its description), the other conversions are printf's.
// Autoreleased.
id format(const char* format, ...);
std::string formatText(const char* format, ...);
std::string formatTextV(const char* format, va_list arguments);

// The description of any object, as %@ would print it ("(null)" for nil).
std::string describe(id object);

}  // namespace ns
