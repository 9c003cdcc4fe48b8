// Defining classes from C++: the storage struct gives the instance layout, and
// every method is registered with the runtime under its selector, its type
// encoding computed from the implementation's signature.
//
//   struct UIView : NSObject { CGRect frame{}; ... };
//   static CGRect frame(UIView* self, SEL) { return self->frame; }
//
//   objc::ClassBuilder<UIView>("UIView", "UIResponder")
//       .method("frame", frame)
//       .classMethod("layerClass", layerClass)
//       .registerClass();
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "objc/encoding.h"
#include "objc/message.h"
#include "objc/objc-internal.h"
#include "objc/object.h"
#include "objc/runtime.h"

namespace objc {

namespace detail {
using ConstructFn = void (*)(void* memory);
using DestructFn = void (*)(void* memory);

// Gives a class C++ storage: instances are sized for it, constructed in place
// when allocated and destroyed when deallocated. Subclasses inherit it.
OBJC_EXPORT void setCxxStorage(Class cls, std::size_t size, std::size_t alignment, ConstructFn construct,
                   DestructFn destruct);

template <class T>
void constructStorage(void* memory) {
    ::new (memory) T;
}
template <class T>
void destroyStorage(void* memory) {
    static_cast<T*>(memory)->~T();
}

// The registered class `name`, or an exception naming the class that wanted it.
OBJC_EXPORT Class requireClass(const char* name, const char* subclass);

}  // namespace detail

template <class Storage>
class ClassBuilder {
public:
    // Allocates the class pair `name` below `superclass` with Storage as its
    // instance layout. Storage must derive from the superclass's storage.
    // A superclass that is not registered yet is an ordering mistake in the
    // caller's registration and fails here, rather than making a new root class.
    ClassBuilder(const char* name, const char* superclass)
        : ClassBuilder(name, superclass ? detail::requireClass(superclass, name) : nullptr) {}
    ClassBuilder(const char* name, Class superclass) {
        static_assert(std::is_base_of_v<NSObject, Storage>, "storage structs derive from NSObject's storage");
        static_assert(!std::is_polymorphic_v<Storage>, "the class pointer must come first: no virtual functions");
        cls_ = objc_allocateClassPair(superclass, name, 0);
        if (!cls_) throw Exception("NSInternalInconsistencyException", std::string("class already defined: ") + name);
        detail::setCxxStorage(cls_, sizeof(Storage), alignof(Storage), &detail::constructStorage<Storage>,
                              &detail::destroyStorage<Storage>);
    }

    template <class R, class Self, class... Args>
    ClassBuilder& method(const char* selector, R (*imp)(Self, SEL, Args...)) {
        addMethod(cls_, selector, imp);
        return *this;
    }
    template <class R, class Self, class... Args>
    ClassBuilder& classMethod(const char* selector, R (*imp)(Self, SEL, Args...)) {
        addMethod(object_getClass(reinterpret_cast<id>(cls_)), selector, imp);
        return *this;
    }
    // Declares a property with attribute list "T<type>,<rest>" (for example
    // property("frame", "T{CGRect={CGPoint=dd}{CGSize=dd}},N")).
    ClassBuilder& property(const char* name, const char* attributes);

    Class registerClass() {
        objc_registerClassPair(cls_);
        return cls_;
    }
    Class get() const { return cls_; }

private:
    Class cls_ = nullptr;
};

// Makes a member of a C++ storage struct visible as an instance variable, for
// code that reaches it by name (`object_getIvar`, `class_getInstanceVariable`).
OBJC_EXPORT void declareIvar(Class cls, const char* name, std::ptrdiff_t offset, const char* types);

// The same from a member pointer, its offset and encoding worked out here:
//   objc::declareIvar(cls, "_specifiers", &PSListController::_specifiers);
// (offsetof on storage structs, which are never standard-layout, warns.)
namespace detail {
// An ivar's encoding: a Strong held in storage is an object. (Not a general
// TypeEncoding: a Strong parameter would be passed differently from an id.)
template <class Member>
struct IvarEncoding {
    static constexpr const char* value() { return encodingOf<Member>.c_str(); }
};
template <class T>
struct IvarEncoding<Strong<T>> {
    static constexpr const char* value() { return "@"; }
};
}  // namespace detail

template <class Storage, class Member>
void declareIvar(Class cls, const char* name, Member Storage::*member) {
    static_assert(std::is_base_of_v<NSObject, Storage>, "a member of a storage struct");
    alignas(Storage) unsigned char layout[sizeof(Storage)];
    auto* object = reinterpret_cast<Storage*>(layout);
    std::ptrdiff_t offset = reinterpret_cast<unsigned char*>(&(object->*member)) - layout;
    declareIvar(cls, name, offset, detail::IvarEncoding<Member>::value());
}

// Declares a property from an attribute string such as "T@\"UIView\",&,N".
OBJC_EXPORT BOOL addPropertyFromString(Class cls, const char* name, const char* attributes);

template <class Storage>
ClassBuilder<Storage>& ClassBuilder<Storage>::property(const char* name, const char* attributes) {
    addPropertyFromString(cls_, name, attributes);
    return *this;
}

}  // namespace objc
