// NSData: bytes, immutable, as property lists store them.
#pragma once

#include <string>
#include <string_view>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

struct NSData : NSObject {
    std::string bytes;  // any bytes, NUL included
};

namespace ns FOUNDATION_STANDIN_EXPORT {
id data(std::string_view bytes);  // autoreleased
bool isData(id object);
std::string_view dataBytes(id data);  // empty for nil or a non-data
}  // namespace ns
