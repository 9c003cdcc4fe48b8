// Type encodings of C++ signatures, computed at compile time.
//
// A method's encoding is its return type followed by its argument types, the
// receiver ('@') and the selector (':') included: `void f(id, SEL, id)` is
// "v@:@". Struct types opt in by specialising objc::TypeEncoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "objc/object.h"

namespace objc {

template <std::size_t N>
struct FixedString {
    std::array<char, N + 1> chars{};
    constexpr FixedString() = default;
    constexpr FixedString(const char (&text)[N + 1]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr std::size_t size() const { return N; }
    constexpr const char* c_str() const { return chars.data(); }
    constexpr std::string_view view() const { return {chars.data(), N}; }
};
template <std::size_t N>
FixedString(const char (&)[N]) -> FixedString<N - 1>;

template <std::size_t A, std::size_t B>
constexpr FixedString<A + B> operator+(const FixedString<A>& a, const FixedString<B>& b) {
    FixedString<A + B> out;
    for (std::size_t i = 0; i < A; ++i) out.chars[i] = a.chars[i];
    for (std::size_t i = 0; i < B; ++i) out.chars[A + i] = b.chars[i];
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
struct TypeEncoding<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr auto value = TypeEncoding<std::underlying_type_t<T>>::value;
};

// Every pointer to object storage is an object.
template <class T>
struct TypeEncoding<T*, std::enable_if_t<std::is_base_of_v<objc_object, T>>> {
    static constexpr FixedString value{"@"};
};

// Out-parameters: pointers to encodable, non-object types.
template <class T>
struct TypeEncoding<T*, std::enable_if_t<!std::is_base_of_v<objc_object, T> &&
                                         !std::is_same_v<std::remove_cv_t<T>, char> &&
                                         !std::is_void_v<T> && !std::is_function_v<T>>> {
    static constexpr auto value = FixedString{"^"} + TypeEncoding<std::remove_cv_t<T>>::value;
};

template <class T>
inline constexpr auto encodingOf = TypeEncoding<std::remove_cv_t<T>>::value;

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

// Compares two encodings the way the runtime does: frame offsets and the
// qualifiers r n N o O R V A in front of a type are ignored, and "@?" (a block)
// and '@"Name"' (a typed object) both match a plain '@'. Struct and union
// names and array lengths count.
bool encodingsMatch(const char* a, const char* b);

// The encoding without offsets, qualifiers and object class names, as the
// runtime keeps it: "v24@0:8@\"UIView\"16" is "v@:@". Malformed input is
// copied as far as it can be read; the result is cut to fit `buffer`.
std::string_view normalizedEncoding(const char* types, char* buffer, std::size_t size);

}  // namespace objc
