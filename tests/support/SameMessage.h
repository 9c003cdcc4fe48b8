// Two wire messages compared as the same, down to the kind of each number (a
// parsed number that is not negative is unsigned, one that is, signed); two
// discarded values (text that held no message) count as the same.
#pragma once

#include "device/Wire.h"

namespace testing_support {

inline bool sameMessage(const device::wire::Json& a, const device::wire::Json& b) {
    if (a.is_discarded() || b.is_discarded()) return a.is_discarded() && b.is_discarded();
    if (a.type() != b.type()) return false;
    if (!a.is_object()) return a == b;
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !sameMessage(it.value(), *other)) return false;
    }
    return true;
}

}  // namespace testing_support
