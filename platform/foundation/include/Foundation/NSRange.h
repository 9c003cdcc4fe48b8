// NSRange: a run of characters or elements, as searches answer it; a search
// that finds nothing answers location NSNotFound.
#pragma once

#include "objc/encoding.h"
#include "objc/runtime.h"

struct NSRange {
    NSUInteger location;
    NSUInteger length;
};
template <>
struct objc::TypeEncoding<NSRange> {
    static constexpr FixedString value{"{_NSRange=QQ}"};
};

inline constexpr NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return {location, length}; }
