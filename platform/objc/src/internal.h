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
#include "objc/dispatch.h"
#include "objc/message.h"
#include "objc/objc-internal.h"
#include "objc/object.h"
#include "objc/runtime.h"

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

// Every mutation of classes, methods, properties and ivars takes this lock.
std::recursive_mutex& runtimeLock();

// Clears the caches of `cls` and its subclasses; called when a method is
// added to `cls`. Runtime lock held.
void invalidateCaches(Class cls);

// The shared cache of classes that have none of their own yet.
MethodCache* emptyCache();


// A class's published cache, and publishing one (the old one is returned).
MethodCache* cacheOf(Class cls);
MethodCache* publishCache(Class cls, MethodCache* cache);


// The normalised form of an encoding (see objc::normalizedEncoding).
std::string normalizeEncoding(const char* types);

// The method found for (class, selector) through the class's cache, or null;
// fills the cache.
Method lookUpMethod(Class cls, SEL sel);
IMP methodImp(Method m);

[[noreturn]] void unrecognizedSelector(id receiver, SEL sel);

// Blocks are objects of the block classes (isBlockClass, below the class
// layout); the runtime's reference counting hands them to _Block_copy /
// _Block_release.
id retainBlock(id block);  // another share in a heap block; nothing for the others
std::uintptr_t blockRetainCount(id block);

// Releases what an object holds through associations, once no one else can
// reach it: from dealloc, and from _Block_release for a heap block.
void releaseAssociations(id object);

// Every object made or destroyed (blocks included) moves this count.
void countLiveObjects(std::int64_t change);

// Allocates a class pair whose class object lives in `classStorage` (at
// least sizeof(objc_class) bytes, for the whole process) rather than on the heap.
Class allocateClassPairAt(Class superclass, const char* name, void* classStorage);

// Objects being deallocated answer retain and release without effect.
constexpr std::int64_t kDeallocating = std::int64_t{1} << 60;

Method findOwnMethod(Class cls, SEL sel);  // runtime lock held
void registerRootClass();
constexpr std::int64_t kImmortal = std::int64_t{1} << 61;

}  // namespace objc::detail

struct objc_class : objc::detail::ClassHeader {
    Class superclass = nullptr;
    // The classes whose superclass this is, as a list through nextSibling
    // (the root metaclass is a subclass of the root class here too), for
    // clearing the caches below a class that changed.
    Class firstSubclass = nullptr;
    Class nextSibling = nullptr;
    std::string name;
    std::uint32_t alignment = alignof(NSObject);  // beside the flags: block classes live in 256 bytes
    bool isMeta = false;
    bool registered = false;
    // Instances are not laid out as objects (blocks follow the block ABI), so
    // the word of the header where an object keeps its association table is
    // theirs: their associations live in the side table (associations.cpp).
    bool associationsAside = false;
    // One of the three block classes (not inherited: a class made below one
    // holds objects). Every retain and release asks, so it is a flag here
    // rather than three comparisons with the classes' storage.
    bool isBlock = false;

    std::vector<std::unique_ptr<objc_method>> methods;   // own methods, in the order added
    std::unordered_map<SEL, objc_method*> methodIndex;
    std::vector<std::unique_ptr<objc_property>> properties;
    std::vector<std::unique_ptr<objc_ivar>> ivars;

    std::size_t instanceSize = sizeof(NSObject);
    objc::detail::ConstructFn construct = nullptr;  // the nearest C++ storage, inherited
    objc::detail::DestructFn destruct = nullptr;
};

namespace objc::detail {

inline bool isBlockClass(Class cls) { return cls->isBlock; }

}  // namespace objc::detail
