// The layout every object shares: its class pointer first, then the runtime's
// own bookkeeping. Platform classes keep their C++ storage in structs derived
// from NSObject (below), so a storage pointer is an `id` and back.
#pragma once

#include <atomic>
#include <cstdint>

#include "objc/runtime.h"

namespace objc::detail {
struct AssociationTable;
}

struct objc_object {
    // Fields are deliberately left without initialisers: the runtime zeroes the
    // memory, constructs the C++ storage, and only then writes the header, so a
    // storage constructor never disturbs it.
    Class isa;
    std::atomic<std::int64_t> retainCount_;
    std::atomic<objc::detail::AssociationTable*> associations_;

    objc_object() {}
    objc_object(const objc_object&) = delete;
    objc_object& operator=(const objc_object&) = delete;
};

// The C++ storage of the root class. Derived storage structs name the class
// they belong to: `struct UIView : NSObject { ... }`.
struct NSObject : objc_object {};

namespace objc {

// Storage pointer from an object of a class whose storage is (or derives
// from) T. Callers make sure of the class; the runtime's class definitions do.
template <class T>
inline T* storage(id object) {
    return static_cast<T*>(object);
}

}  // namespace objc
