// Type encodings: normalising and comparing them with the normaliser that
// checked sends use (objc/encoding.h), for the runtime's own records and for
// platform code.
#include <cstring>
#include <string>

#include "internal.h"

namespace objc {

namespace {

// The normal form is never longer than the encoding itself.
std::string normalize(const char* types) {
    if (!types) return {};
    std::string out(std::strlen(types) + 1, '\0');
    detail::normalizeEncodingInto(types, out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

std::string_view normalizedEncoding(const char* types, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return {};
    std::string normal = normalize(types);
    std::size_t n = normal.size() < size ? normal.size() : size - 1;
    std::memcpy(buffer, normal.data(), n);
    buffer[n] = '\0';
    return {buffer, n};
}

bool encodingsMatch(const char* a, const char* b) {
    if (a && b && std::strcmp(a, b) == 0) return true;
    return normalize(a) == normalize(b);
}

namespace detail {

std::string normalizeEncoding(const char* types) { return normalize(types); }

}  // namespace detail

}  // namespace objc
