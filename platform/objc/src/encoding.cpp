// Type encodings: normalising and comparing them.
#include <cctype>
#include <cstring>

#include "objc/encoding.h"

namespace objc {

namespace {
bool isQualifier(char c) { return std::strchr("rnNoORVA", c) != nullptr; }
}  // namespace

std::string_view normalizedEncoding(const char* types, char* buffer, std::size_t size) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) buffer[n++] = c;
    };
    for (const char* p = types; p && *p; ++p) {
        char c = *p;
        if (std::isdigit(static_cast<unsigned char>(c)) || isQualifier(c)) continue;
        put(c);
        if (c == '@') {
            if (p[1] == '?') {
                ++p;  // a block is an object
            } else if (p[1] == '"') {
                p += 2;  // '@"Name"': the class name does not change the calling convention
                while (*p && *p != '"') ++p;
                if (!*p) break;
            }
        }
    }
    if (size) buffer[n < size ? n : size - 1] = '\0';
    return {buffer, n};
}

bool encodingsMatch(const char* a, const char* b) {
    char left[512];
    char right[512];
    return normalizedEncoding(a, left, sizeof left) == normalizedEncoding(b, right, sizeof right);
}

}  // namespace objc
