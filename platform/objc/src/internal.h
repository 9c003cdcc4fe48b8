// Runtime-private structures shared by the runtime's own files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "objc/define.h"
#include "objc/object.h"
#include "objc/runtime.h"

struct objc_method {
    SEL name;
    std::atomic<IMP> imp;
    std::string types;                           // normalised: no offsets or qualifiers
    std::atomic<const char*> verifiedEncoding{nullptr};  // last call-site encoding that matched
};

struct objc_property {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributeList;
    std::string attributes;  // "T@\"UIView\",&,N"
};

struct objc_ivar {
    std::string name;
    std::string types;
    std::ptrdiff_t offset;
};

namespace objc::detail {

struct CacheEntry {
    SEL sel;
    Method method;  // null: the selector is known to be unimplemented
};

// Immutable once published; a miss publishes a grown copy.
struct MethodCache {
    std::uint64_t generation;
    std::size_t mask;
    std::size_t occupied;
    std::unique_ptr<CacheEntry[]> entries;
};

// Every mutation of classes, methods, properties and ivars takes this lock.
std::recursive_mutex& runtimeLock();

// Bumped whenever a method is added anywhere; caches of older generations are stale.
extern std::atomic<std::uint64_t> methodGeneration;

// Keeps superseded caches alive until exit: a reader may still be probing one.
void retireCache(MethodCache* cache);

Method findOwnMethod(Class cls, SEL sel);  // runtime lock held
void registerRootClass();
constexpr std::int64_t kImmortal = std::int64_t{1} << 61;

}  // namespace objc::detail

struct objc_class : objc_object {
    Class superclass = nullptr;
    std::string name;
    bool isMeta = false;
    bool registered = false;

    std::vector<std::unique_ptr<objc_method>> methods;   // own methods, in the order added
    std::unordered_map<SEL, objc_method*> methodIndex;
    std::vector<std::unique_ptr<objc_property>> properties;
    std::vector<std::unique_ptr<objc_ivar>> ivars;

    std::size_t instanceSize = sizeof(NSObject);
    std::size_t alignment = alignof(NSObject);
    objc::detail::ConstructFn construct = nullptr;  // the nearest C++ storage, inherited
    objc::detail::DestructFn destruct = nullptr;

    std::atomic<objc::detail::MethodCache*> cache{nullptr};
};
