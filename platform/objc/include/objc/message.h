// Sending messages: the objc_msgSend family, and a typed calling layer on it.
//
//   id top = objc::send<id>(nav, "topViewController");
//   objc::send(view, OBJC_SEL("setAlpha:"), 0.0);
//   objc::sendSuper(self, thisClass, "viewDidLoad");
//
// A send casts objc_msgSend to the C++ signature of the call, as compiled
// Objective-C does, so the arguments travel in the registers the method
// expects; on x86-64 a struct returned through memory goes through
// objc_msgSend_stret. A message to nil does nothing and returns zero.
//
// With OBJC_CHECKED_SENDS (the simulator build defines it) every send first
// compares the method's type encoding with the C++ signature of the call,
// through class_getInstanceMethod and method_getTypeEncoding, and remembers
// the classes and selectors that matched per signature. A send<void> may drop a method's
// scalar or object result; a struct result must be taken. A mismatch raises
// objc::Exception where the stand-in's own headers are in reach (platform
// code and tests) and stops the process elsewhere: a deliverable cannot
// include them, and calling a method with the wrong registers would go on
// with garbage.
//
// Freestanding: only the compiler's C headers, no C++ library, no exceptions
// or RTTI needed, and no thread-safe statics (every cache below is a
// zero-initialised pointer written with atomic builtins).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "objc/encoding.h"
#include "objc/runtime.h"

#if __has_include("objc/objc-internal.h")
#include "objc/objc-internal.h"
#define OBJC_DETAIL_RAISES_EXCEPTIONS 1
#else
#define OBJC_DETAIL_RAISES_EXCEPTIONS 0
#endif

extern "C" {

// A super send: the receiver, and the class whose implementation makes the
// call (the search starts at its superclass).
struct objc_super {
    id receiver;
    Class super_class;
};

// Cast to the method's type before calling, as the phone's headers require.
OBJC_EXPORT void objc_msgSend(void);
OBJC_EXPORT void objc_msgSendSuper2(void);
#if defined(__x86_64__)
// Structs returned through memory: the result's address comes first.
OBJC_EXPORT void objc_msgSend_stret(void);
OBJC_EXPORT void objc_msgSendSuper2_stret(void);
#endif

}  // extern "C"

namespace objc {

template <class T>
class Strong;

namespace detail {

// What a message to nil gives back: all bits zero, whatever defaults the
// C++ type declares for its members.
template <class R>
R zeroValue() {
    if constexpr (traits::isVoid<R>) {
        return;
    } else if constexpr (__is_trivially_copyable(R) && (__is_class(R) || __is_union(R))) {
        struct Bytes {
            alignas(R) unsigned char bytes[sizeof(R)];
        } zero{};
        return __builtin_bit_cast(R, zero);
    } else {
        return R{};
    }
}

// Whether R comes back through memory (a hidden result address) rather than
// in registers. x86-64: structs over 16 bytes and anything not trivially
// copyable. arm64 has x8 for this, which objc_msgSend leaves alone.
template <class R, bool = traits::isVoid<R>>
struct ReturnsInMemory {
    static constexpr bool value = false;
};
#if defined(__x86_64__)
template <class R>
struct ReturnsInMemory<R, false> {
    static constexpr bool value = sizeof(R) > 16 || !__is_trivially_copyable(R);
};
#endif

template <class T>
struct ArgType {
    using type = T;
};
template <class T>
struct ArgType<Strong<T>> {
    using type = T*;
};
// A literal nullptr argument is a nil object.
template <>
struct ArgType<decltype(nullptr)> {
    using type = id;
};
// What a C++ argument is passed as: itself, or for a Strong the object it holds.
template <class T>
using Arg = typename ArgType<traits::RemoveCvRef<T>>::type;

template <class T>
inline Arg<T> unwrap(const T& value) {
    return value;
}

template <class R, class... Args>
inline R msgSend(id receiver, SEL selector, Args... args) {
#if defined(__x86_64__)
    if constexpr (ReturnsInMemory<R>::value) {
        return reinterpret_cast<R (*)(id, SEL, Args...)>(&objc_msgSend_stret)(receiver, selector, args...);
    }
#endif
    return reinterpret_cast<R (*)(id, SEL, Args...)>(&objc_msgSend)(receiver, selector, args...);
}

template <class R, class... Args>
inline R msgSendSuper(objc_super* super, SEL selector, Args... args) {
#if defined(__x86_64__)
    if constexpr (ReturnsInMemory<R>::value) {
        return reinterpret_cast<R (*)(objc_super*, SEL, Args...)>(&objc_msgSendSuper2_stret)(super, selector, args...);
    }
#endif
    return reinterpret_cast<R (*)(objc_super*, SEL, Args...)>(&objc_msgSendSuper2)(super, selector, args...);
}

// ---------------------------------------------------------------------------
// The checked layer.

[[noreturn]] inline void sendMismatch(id receiver, SEL sel, const char* methodTypes, const char* callTypes) {
#if OBJC_DETAIL_RAISES_EXCEPTIONS
    raiseSendMismatch(receiver, sel, methodTypes, callTypes);
#else
    (void)receiver, (void)sel, (void)methodTypes, (void)callTypes;
    __builtin_abort();
#endif
}

// The (class, selector) pairs already found to accept one call signature,
// each kept as one word (a hash of the pair) so that a racing reader never
// sees half of an entry. Classes and methods live for the process. What this
// memory does not notice is a method added later to a class it remembers,
// for the same selector with another encoding: a debug check missed, never
// a send refused. A collision of hashes would do the same, at odds of about
// one in 2^64.
// A pair may sit in any of the four slots of its set (half a cache line): a
// common signature such as id(id, SEL) is sent to dozens of pairs on one
// path, and with one slot per pair they kept pushing each other out, so that
// the same sends were checked again on every pass.
constexpr size_t kVerifiedWays = 4;
constexpr size_t kVerifiedSets = 16;
constexpr size_t kVerifiedPairs = kVerifiedWays * kVerifiedSets;

inline uintptr_t verifiedKey(Class searched, SEL sel) {
    uintptr_t key = reinterpret_cast<uintptr_t>(searched) * 0x9E3779B97F4A7C15u ^ reinterpret_cast<uintptr_t>(sel);
    return key ? key : 1;
}

// The first send of a pair: the method's encoding compared with the call's,
// and the pair remembered in a free slot of its set, or else in one the key
// picks. Out of line, so that the sends after it keep nothing of this path
// (no spilled registers) in their way.
[[gnu::noinline, gnu::cold]] inline void verifySend(id receiver, Class searched, SEL sel, const char* callEncoding,
                                                    uintptr_t* set, uintptr_t key) {
    Method m = class_getInstanceMethod(searched, sel);
    if (!m) return;  // not implemented: the send itself raises
    const char* types = method_getTypeEncoding(m);
    if (!encodingAccepts(types, callEncoding, true)) sendMismatch(receiver, sel, types, callEncoding);
    uintptr_t* slot = &set[(key >> 40) % kVerifiedWays];
    for (size_t way = 0; way < kVerifiedWays; ++way) {
        if (__atomic_load_n(&set[way], __ATOMIC_RELAXED) == 0) {
            slot = &set[way];
            break;
        }
    }
    __atomic_store_n(slot, key, __ATOMIC_RELAXED);
}

inline void checkSend(id receiver, Class searched, SEL sel, const char* callEncoding, uintptr_t* verified) {
    uintptr_t key = verifiedKey(searched, sel);
    uintptr_t* set = &verified[((key >> 4 ^ key >> 32) % kVerifiedSets) * kVerifiedWays];
    for (size_t way = 0; way < kVerifiedWays; ++way) {
        if (__builtin_expect(__atomic_load_n(&set[way], __ATOMIC_RELAXED) == key, 1)) return;
    }
    verifySend(receiver, searched, sel, callEncoding, set, key);
}

// One memory of verified pairs per call signature.
template <class R, class... Args>
struct CallSignature {
    static constexpr const char* encoding = MethodEncoding<R, Args...>::value.c_str();
    alignas(kVerifiedWays * sizeof(uintptr_t)) static inline uintptr_t verified[kVerifiedPairs];
};

template <class R, class... Args>
inline void check(id receiver, Class searched, SEL sel) {
#if defined(OBJC_CHECKED_SENDS)
    using Signature = CallSignature<R, Args...>;
    checkSend(receiver, searched, sel, Signature::encoding, Signature::verified);
#else
    (void)receiver, (void)searched, (void)sel;
#endif
}

// The per-call-site caches behind OBJC_SEL, OBJC_CLASS and OBJC_STR. Racing
// threads store the same selector or class; for a string the loser releases
// its copy.
inline SEL cachedSelector(SEL* slot, const char* name) {
    SEL sel = __atomic_load_n(slot, __ATOMIC_RELAXED);
    if (!sel) {
        sel = sel_registerName(name);
        __atomic_store_n(slot, sel, __ATOMIC_RELAXED);
    }
    return sel;
}

inline id cachedClass(id* slot, const char* name) {
    id cls = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!cls) {
        cls = reinterpret_cast<id>(objc_getClass(name));
        if (cls) __atomic_store_n(slot, cls, __ATOMIC_RELEASE);  // not registered yet: ask again next time
    }
    return cls;
}

inline id constantString(id* slot, const char* text);

}  // namespace detail

// Cached per call site: the selector, the class (as an id, ready to receive
// class messages) and an NSString made once and kept for the process.
#define OBJC_SEL(name)                                         \
    ([]() -> SEL {                                             \
        static SEL objc_cached_;                               \
        return ::objc::detail::cachedSelector(&objc_cached_, name); \
    }())
#define OBJC_CLASS(name)                                    \
    ([]() -> id {                                           \
        static id objc_cached_;                             \
        return ::objc::detail::cachedClass(&objc_cached_, name); \
    }())
#define OBJC_STR(text)                                             \
    ([]() -> id {                                                  \
        static id objc_cached_;                                    \
        return ::objc::detail::constantString(&objc_cached_, "" text); \
    }())

inline SEL sel(const char* name) { return sel_registerName(name); }

// Class messages: `send<id>(cls("UIColor"), "whiteColor")`.
inline id cls(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }
inline id asId(Class c) { return reinterpret_cast<id>(c); }

template <class R = void, class... Args>
inline R send(id receiver, SEL selector, Args... args) {
    if (!receiver) return detail::zeroValue<R>();
    detail::check<R, detail::Arg<Args>...>(receiver, object_getClass(receiver), selector);
    return detail::msgSend<R, detail::Arg<Args>...>(receiver, selector, detail::unwrap(args)...);
}

template <class R = void, class... Args>
inline R send(id receiver, const char* selector, Args... args) {
    return send<R, Args...>(receiver, sel(selector), args...);
}

// [super selector...] from an implementation defined in `definingClass`.
template <class R = void, class... Args>
inline R sendSuper(id receiver, Class definingClass, SEL selector, Args... args) {
    if (!receiver) return detail::zeroValue<R>();
    detail::check<R, detail::Arg<Args>...>(receiver, class_getSuperclass(definingClass), selector);
    objc_super super{receiver, definingClass};
    return detail::msgSendSuper<R, detail::Arg<Args>...>(&super, selector, detail::unwrap(args)...);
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

inline bool respondsTo(id receiver, SEL selector) {
    return receiver && class_respondsToSelector(object_getClass(receiver), selector);
}
inline bool respondsTo(id receiver, const char* selector) { return receiver && respondsTo(receiver, sel(selector)); }

// Class-method helpers for the usual constructors.
inline id alloc(const char* className) { return send<id>(cls(className), OBJC_SEL("alloc")); }
inline id make(const char* className) { return send<id>(cls(className), OBJC_SEL("new")); }  // +1

inline id detail::constantString(id* slot, const char* text) {
    id string = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (string) return string;
    id made = send<id>(send<id>(OBJC_CLASS("NSString"), OBJC_SEL("alloc")), OBJC_SEL("initWithUTF8String:"), text);
    id expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
    objc_release(made);
    return expected;
}

// ---------------------------------------------------------------------------
// Adding methods: the encoding comes from the implementation's C++ signature.

namespace detail {
// Class is tested first: objc_class is never complete outside the runtime.
template <class Self>
inline constexpr bool isReceiverType = traits::same<Self, Class> || traits::same<Self, id>;
template <class Self>
struct IsReceiver {
    static constexpr bool value = isReceiverType<Self>;
};
template <class T>
struct IsReceiver<T*> {
    static constexpr bool value = isReceiverType<T*> || traits::isObjectStorage<T>;
};
}  // namespace detail

// The encoding of an implementation function, receiver and selector included.
template <class R, class Self, class... Args>
constexpr const char* encodingOfImp(R (*)(Self, SEL, Args...)) {
    static_assert(detail::IsReceiver<Self>::value, "the first parameter of an implementation is the receiver");
    return methodEncoding<R, Args...>();
}

template <class R, class Self, class... Args>
inline BOOL addMethod(Class cls, const char* selector, R (*imp)(Self, SEL, Args...)) {
    return class_addMethod(cls, sel_registerName(selector), reinterpret_cast<IMP>(imp), encodingOfImp(imp));
}

// ---------------------------------------------------------------------------
// Ownership. Strong<T> keeps a share in an object (+1) for as long as it lives.

namespace detail {
template <class T>
T* implicitPointer(T*);
}

template <class T = objc_object>
class Strong {
public:
    Strong() = default;
    Strong(decltype(nullptr)) {}
    // Takes a new share in `object` (retains it).
    explicit Strong(T* object) : object_(object) { objc_retain(asObject(object_)); }
    Strong(const Strong& other) : object_(other.object_) { objc_retain(asObject(object_)); }
    Strong(Strong&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <class U, class = decltype(detail::implicitPointer<T>(static_cast<U*>(nullptr)))>
    Strong(const Strong<U>& other) : object_(other.get()) {
        objc_retain(asObject(object_));
    }
    ~Strong() { objc_release(asObject(object_)); }

    Strong& operator=(const Strong& other) {
        reset(other.object_);
        return *this;
    }
    Strong& operator=(Strong&& other) noexcept {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            objc_release(asObject(old));
        }
        return *this;
    }
    Strong& operator=(decltype(nullptr)) {
        reset(nullptr);
        return *this;
    }

    // Retains the new object before releasing the old one, so self-assignment is safe.
    void reset(T* object) {
        objc_retain(asObject(object));
        T* old = object_;
        object_ = object;
        objc_release(asObject(old));
    }
    // Gives the share to the caller.
    [[nodiscard]] T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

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
    static id asObject(T* object) { return reinterpret_cast<id>(object); }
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
