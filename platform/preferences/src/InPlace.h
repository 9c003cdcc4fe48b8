// Reading the framework's own objects where they keep their contents, for the
// walks that run on every touch of a row: a list's rows, a row's values. A
// copy of an array per walk is work nobody sees (strings are read in place
// with ns::textView). What is read in place must not change while it is read: the walks
// that use these only send getters until they are done with it.
#pragma once

#include <span>

#include "Foundation/Foundation.h"

namespace preferences::detail {

// The items of an array (empty for nil or another kind), as the array holds them.
inline std::span<const objc::Strong<>> itemsOf(id array) {
    if (!ns::isArray(array)) return {};
    return objc::storage<NSArray>(array)->items;
}

}  // namespace preferences::detail
