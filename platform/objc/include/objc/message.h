// Typed messaging on top of the runtime.
//
//   id top = objc::send<id>(nav, "topViewController");
//   objc::send(view, "setAlpha:", 0.0);
//   objc::sendSuper(self, thisClass, "viewDidLoad");
//
// A send looks the method up through the receiver's class cache, checks the
// method's type encoding against the C++ signature of the call, and calls the
// implementation directly. A message to nil does nothing and returns zero.
// A send<void> may discard a method's scalar or object result, as a statement
// `[nav popViewControllerAnimated:YES];` does; a struct result must be taken.
#pragma once

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "objc/dispatch.h"
#include "objc/encoding.h"
#include "objc/object.h"
#include "objc/runtime.h"

namespace objc {

// Raised where the phone raises an Objective-C exception: unrecognised
// selectors, type mismatches in a checked send, misuse of the runtime.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

namespace detail {

// The method found for (class, selector) through the class's cache, or null.
Method lookUpMethod(Class cls, SEL sel);
IMP methodImp(Method m);

// Checks the call-site encoding against the method; throws on mismatch.
// `callEncoding` has static storage, so a match is remembered per method.
void checkEncoding(id receiver, Class cls, SEL sel, Method m, const char* callEncoding);
bool encodingVerified(Method m, const char* callEncoding);

[[noreturn]] void unrecognizedSelector(id receiver, SEL sel);

// Everything a send does when the inline cache probe is not enough: the full
// lookup, the unrecognised-selector failure and the encoding check.
IMP resolveSlow(id receiver, Class cls, SEL sel, const char* callEncoding);

// What a message to nil gives back: all bits zero, whatever defaults the
// C++ type declares for its members.
template <class R>
R zeroValue() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_trivially_copyable_v<R> && !std::is_scalar_v<R>) {
        struct Bytes {
            alignas(R) unsigned char bytes[sizeof(R)];
        } zero{};
        return std::bit_cast<R>(zero);
    } else {
        return R{};
    }
}

}  // namespace detail

template <class T>
class Strong;

namespace detail {
template <class T>
struct ArgType {
    using type = std::decay_t<T>;
};
template <class T>
struct ArgType<Strong<T>> {
    using type = T*;
};
// A literal nullptr argument is a nil object.
template <>
struct ArgType<std::nullptr_t> {
    using type = id;
};
// What a C++ argument is passed as: itself, or for a Strong the object it holds.
template <class T>
using Arg = typename ArgType<std::decay_t<T>>::type;

template <class T>
inline Arg<T> unwrap(const T& value) {
    return value;
}
}  // namespace detail

inline SEL sel(const char* name) { return sel_registerName(name); }

// Finds the implementation for a send of R(Args...) to `receiver`, or throws
// the unrecognised-selector exception.
template <class R, class... Args>
inline IMP resolve(id receiver, Class cls, SEL selector) {
    constexpr const char* encoding = methodEncoding<R, detail::Arg<Args>...>();
    if (cls) {
        if (IMP imp = detail::cachedImp(cls, selector, encoding)) return imp;
    }
    return detail::resolveSlow(receiver, cls, selector, encoding);
}

template <class R = void, class... Args>
inline R send(id receiver, SEL selector, Args... args) {
    if (!receiver) return detail::zeroValue<R>();
    constexpr const char* encoding = methodEncoding<R, detail::Arg<Args>...>();
    IMP imp = detail::cachedImp(receiver->isa, selector, encoding);
    if (!imp) imp = detail::resolveSlow(receiver, receiver->isa, selector, encoding);
    return reinterpret_cast<R (*)(id, SEL, detail::Arg<Args>...)>(imp)(receiver, selector, detail::unwrap(args)...);
}

template <class R = void, class... Args>
inline R send(id receiver, const char* selector, Args... args) {
    return send<R, Args...>(receiver, sel(selector), args...);
}

// Class messages: `send<id>(cls("UIColor"), "whiteColor")`.
inline id cls(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }
inline id asId(Class c) { return reinterpret_cast<id>(c); }

// [super selector...] from an implementation defined in `definingClass`.
template <class R = void, class... Args>
inline R sendSuper(id receiver, Class definingClass, SEL selector, Args... args) {
    if (!receiver) return detail::zeroValue<R>();
    Class super = class_getSuperclass(definingClass);
    IMP imp = resolve<R, Args...>(receiver, super, selector);
    return reinterpret_cast<R (*)(id, SEL, detail::Arg<Args>...)>(imp)(receiver, selector, detail::unwrap(args)...);
}

template <class R = void, class... Args>
inline R sendSuper(id receiver, Class definingClass, const char* selector, Args... args) {
    return sendSuper<R, Args...>(receiver, definingClass, sel(selector), args...);
}

// Calls an implementation pointer, typically a previous implementation handed
// back by a method replacement.
template <class R = void, class... Args>
inline R callImp(IMP imp, id receiver, SEL selector, Args... args) {
    return reinterpret_cast<R (*)(id, SEL, detail::Arg<Args>...)>(imp)(receiver, selector, detail::unwrap(args)...);
}

inline bool respondsTo(id receiver, const char* selector) {
    return receiver && class_respondsToSelector(object_getClass(receiver), sel(selector));
}

// ---------------------------------------------------------------------------
// Ownership. Strong<T> keeps a share in an object (+1) for as long as it lives.

template <class T = objc_object>
class Strong {
public:
    Strong() = default;
    Strong(std::nullptr_t) {}
    // Takes a new share in `object` (retains it).
    explicit Strong(T* object) : object_(object) { objc_retain(object_); }
    Strong(const Strong& other) : object_(other.object_) { objc_retain(object_); }
    Strong(Strong&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Strong(const Strong<U>& other) : object_(other.get()) { objc_retain(object_); }
    ~Strong() { objc_release(object_); }

    Strong& operator=(const Strong& other) {
        reset(other.object_);
        return *this;
    }
    Strong& operator=(Strong&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
            objc_release(old);
        }
        return *this;
    }
    Strong& operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }

    // Retains the new object before releasing the old one, so self-assignment is safe.
    void reset(T* object) {
        objc_retain(object);
        T* old = std::exchange(object_, object);
        objc_release(old);
    }
    // Gives the share to the caller.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    operator T*() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Adopts a share the caller already owns (+1 from alloc/new/copy).
    static Strong adopt(T* object) {
        Strong s;
        s.object_ = object;
        return s;
    }

private:
    T* object_ = nullptr;
};

template <class T>
inline Strong<T> adopt(T* object) {
    return Strong<T>::adopt(object);
}

template <class T>
inline Strong<T> retain(T* object) {
    return Strong<T>(object);
}

// RAII autorelease pool.
class AutoreleasePool {
public:
    AutoreleasePool() : token_(objc_autoreleasePoolPush()) {}
    ~AutoreleasePool() { objc_autoreleasePoolPop(token_); }
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    void* token_;
};

}  // namespace objc
