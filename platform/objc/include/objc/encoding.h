// Type encodings of C++ signatures, computed at compile time, and the
// comparison a checked send makes between a method's encoding and its call.
//
// A method's encoding is its return type followed by its argument types, the
// receiver ('@') and the selector (':') included: `void f(id, SEL, id)` is
// "v@:@". Struct types opt in by specialising objc::TypeEncoding.
//
// Freestanding, like everything a tweak includes: compiler builtins instead
// of <type_traits>, no allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "objc/runtime.h"

namespace objc {

namespace traits {
template <class T> struct RemoveCv { using type = T; };
template <class T> struct RemoveCv<const T> { using type = T; };
template <class T> struct RemoveCv<volatile T> { using type = T; };
template <class T> struct RemoveCv<const volatile T> { using type = T; };
template <class T> struct RemoveRef { using type = T; };
template <class T> struct RemoveRef<T&> { using type = T; };
template <class T> struct RemoveRef<T&&> { using type = T; };
template <class T> using RemoveCvRef = typename RemoveCv<typename RemoveRef<T>::type>::type;
template <class A, class B> inline constexpr bool same = false;
template <class A> inline constexpr bool same<A, A> = true;
template <class T> inline constexpr bool isVoid = same<typename RemoveCv<T>::type, void>;
template <class T> inline constexpr bool isPointer = false;
template <class T> inline constexpr bool isPointer<T*> = true;
template <class T> inline constexpr bool isReference = false;
template <class T> inline constexpr bool isReference<T&> = true;
template <class T> inline constexpr bool isReference<T&&> = true;
// Only function types (and references) stay the same with const added.
template <class T> inline constexpr bool isFunction =
    same<const typename RemoveCv<T>::type, typename RemoveCv<T>::type> && !isReference<T>;
template <bool B, class T = void> struct EnableIf {};
template <class T> struct EnableIf<true, T> { using type = T; };
template <bool B, class T = void> using EnableIfT = typename EnableIf<B, T>::type;
template <class T> T&& declval() noexcept;
template <class T> constexpr T&& forward(typename RemoveRef<T>::type& value) noexcept { return static_cast<T&&>(value); }
template <class T> constexpr typename RemoveRef<T>::type&& move(T&& value) noexcept {
    return static_cast<typename RemoveRef<T>::type&&>(value);
}
// A class derived from objc_object (or objc_object itself), without needing it complete.
// objc_class (incomplete outside the runtime) is answered without asking the compiler.
template <class T> struct IsObjectStorage { static constexpr bool value = __is_base_of(objc_object, T); };
template <> struct IsObjectStorage<objc_object> { static constexpr bool value = true; };
template <> struct IsObjectStorage<const objc_object> { static constexpr bool value = true; };
template <> struct IsObjectStorage<objc_class> { static constexpr bool value = false; };
template <> struct IsObjectStorage<const objc_class> { static constexpr bool value = false; };
template <class T> inline constexpr bool isObjectStorage = IsObjectStorage<T>::value;
}  // namespace traits

template <size_t N>
struct FixedString {
    char chars[N + 1]{};
    constexpr FixedString() = default;
    constexpr FixedString(const char (&text)[N + 1]) {
        for (size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr size_t size() const { return N; }
    constexpr const char* c_str() const { return chars; }
};
template <size_t N>
FixedString(const char (&)[N]) -> FixedString<N - 1>;

template <size_t A, size_t B>
constexpr FixedString<A + B> operator+(const FixedString<A>& a, const FixedString<B>& b) {
    FixedString<A + B> out;
    for (size_t i = 0; i < A; ++i) out.chars[i] = a.chars[i];
    for (size_t i = 0; i < B; ++i) out.chars[A + i] = b.chars[i];
    return out;
}

// Primary template: no encoding. Using a type without one is a compile error.
template <class T, class Enable = void>
struct TypeEncoding;

#define OBJC_ENCODE(TYPE, TEXT) \
    template <>                 \
    struct TypeEncoding<TYPE> { \
        static constexpr FixedString value{TEXT}; \
    }

OBJC_ENCODE(void, "v");
OBJC_ENCODE(bool, "B");
OBJC_ENCODE(char, "c");
OBJC_ENCODE(signed char, "c");
OBJC_ENCODE(unsigned char, "C");
OBJC_ENCODE(short, "s");
OBJC_ENCODE(unsigned short, "S");
OBJC_ENCODE(int, "i");
OBJC_ENCODE(unsigned int, "I");
OBJC_ENCODE(long, "q");
OBJC_ENCODE(unsigned long, "Q");
OBJC_ENCODE(long long, "q");
OBJC_ENCODE(unsigned long long, "Q");
OBJC_ENCODE(float, "f");
OBJC_ENCODE(double, "d");
OBJC_ENCODE(const char*, "*");
OBJC_ENCODE(char*, "*");
OBJC_ENCODE(Class, "#");
OBJC_ENCODE(SEL, ":");
OBJC_ENCODE(void*, "^v");
OBJC_ENCODE(const void*, "^v");
OBJC_ENCODE(IMP, "^?");
#undef OBJC_ENCODE

// An enumeration travels as its underlying integer: an NSInteger-based enum is "q".
template <class T>
struct TypeEncoding<T, traits::EnableIfT<__is_enum(T)>> {
    static constexpr auto value = TypeEncoding<__underlying_type(T)>::value;
};

// Every pointer to object storage is an object.
template <class T>
struct TypeEncoding<T*, traits::EnableIfT<traits::isObjectStorage<T>>> {
    static constexpr FixedString value{"@"};
};

// Out-parameters: pointers to encodable, non-object types.
template <class T>
struct TypeEncoding<T*, traits::EnableIfT<!traits::isObjectStorage<T> &&
                                           !traits::same<typename traits::RemoveCv<T>::type, char> &&
                                           !traits::isVoid<T> && !traits::isFunction<T>>> {
    static constexpr auto value = FixedString{"^"} + TypeEncoding<typename traits::RemoveCv<T>::type>::value;
};

template <class T>
inline constexpr auto encodingOf = TypeEncoding<typename traits::RemoveCv<T>::type>::value;

// "R@:A..." for an implementation R(*)(Self, SEL, A...).
template <class R, class... Args>
struct MethodEncoding {
    static constexpr auto build() {
        if constexpr (sizeof...(Args) == 0) {
            return encodingOf<R> + FixedString{"@:"};
        } else {
            return ((encodingOf<R> + FixedString{"@:"}) + ... + encodingOf<Args>);
        }
    }
    static constexpr auto value = build();
};

template <class R, class... Args>
inline constexpr const char* methodEncoding() {
    return MethodEncoding<R, Args...>::value.c_str();
}

// "R" + "A..." for a block invoked with Args.
template <class R, class... Args>
struct BlockEncoding {
    static constexpr auto build() {
        if constexpr (sizeof...(Args) == 0) {
            return encodingOf<R> + FixedString{"@?"};
        } else {
            return ((encodingOf<R> + FixedString{"@?"}) + ... + encodingOf<Args>);
        }
    }
    static constexpr auto value = build();
};

// ---------------------------------------------------------------------------
// Comparing encodings the way the runtime does: frame offsets and the
// qualifiers r n N o O R V A in front of a type are ignored, "@?" (a block)
// and '@"Name"' (a typed object) both stand for a plain '@', member names in
// a struct are dropped. Struct and union names and array lengths count.

namespace detail {

// Writes the normal form of an encoding into a buffer, walking it type by
// type so that a qualifier letter is only dropped where a type starts and a
// struct keeps its name ("{CGRect=...}" although R is also a qualifier).
struct EncodingNormalizer {
    const char* p;
    char* out;
    size_t capacity;  // room in `out`, the terminating zero included
    size_t length = 0;
    bool overflowed = false;

    static bool isQualifier(char c) {
        return c == 'r' || c == 'n' || c == 'N' || c == 'o' || c == 'O' || c == 'R' || c == 'V' || c == 'A';
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void put(char c) {
        if (length + 1 < capacity) {
            out[length++] = c;
        } else {
            overflowed = true;
        }
    }
    void skipDigits() {
        while (isDigit(*p)) ++p;
    }
    void copyDigits() {
        while (isDigit(*p)) put(*p++);
    }
    void skipPast(char close) {
        while (*p && *p != close) ++p;
        if (*p) ++p;
    }

    void type() {
        while (isQualifier(*p)) ++p;
        char c = *p;
        if (!c) return;
        ++p;
        switch (c) {
            case '{':
                aggregate('}');
                break;
            case '(':
                aggregate(')');
                break;
            case '[':
                put('[');
                copyDigits();
                type();
                if (*p == ']') put(*p++);
                break;
            case '^':
                put('^');
                type();
                break;
            case 'b':
                put('b');
                copyDigits();
                break;
            case '@':
                put('@');
                if (*p == '?') {  // a block: its signature, if given, does not count
                    ++p;
                    if (*p == '<') skipPast('>');
                } else if (*p == '"') {  // the class does not change the calling convention
                    ++p;
                    skipPast('"');
                }
                break;
            default:
                put(c);
        }
    }

    void aggregate(char close) {
        put(p[-1]);
        while (*p && *p != '=' && *p != close) put(*p++);
        if (*p == '=') {
            put(*p++);
            while (*p && *p != close) {
                if (*p == '"') {  // a member name, as in ivar encodings
                    ++p;
                    skipPast('"');
                } else {
                    type();
                }
            }
        }
        if (*p == close) put(*p++);
    }

    // The whole encoding; false when it did not fit.
    bool all() {
        while (*p) {
            type();
            skipDigits();
        }
        if (capacity) out[length] = '\0';
        return !overflowed;
    }
};

// Normalises `types` (null: empty) into `buffer`; false when it was cut.
inline bool normalizeEncodingInto(const char* types, char* buffer, size_t size) {
    EncodingNormalizer n{types ? types : "", buffer, size};
    return n.all();
}

inline bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Room for the encodings a checked send compares. An encoding longer than
// this (a method taking a dozen large structs) is not checked.
constexpr size_t kCheckedEncodingLength = 256;

// True when a method encoded `method` may be called as `call`: the same
// normal form, or (`allowDroppedResult`) the same arguments with the call
// dropping a scalar or object result, as a statement `[nav popViewControllerAnimated:YES];`
// does. A struct result must be taken (it may be returned through memory).
inline bool encodingAccepts(const char* method, const char* call, bool allowDroppedResult) {
    if (method && call && sameText(method, call)) return true;
    char a[kCheckedEncodingLength], b[kCheckedEncodingLength];
    if (!normalizeEncodingInto(method, a, sizeof a) || !normalizeEncodingInto(call, b, sizeof b)) return true;
    if (sameText(a, b)) return true;
    if (!allowDroppedResult || b[0] != 'v' || a[0] == '{' || a[0] == '(' || a[0] == 'v') return false;
    char ignored[kCheckedEncodingLength];
    EncodingNormalizer result{a, ignored, sizeof ignored};
    result.type();
    return sameText(result.p, b + 1);
}

}  // namespace detail

}  // namespace objc
