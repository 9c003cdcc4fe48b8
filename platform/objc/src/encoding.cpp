// Type encodings: normalising and comparing them.
//
// Normalising walks the encoding type by type, so a qualifier is only dropped
// where a type starts and a struct keeps its name: "{CGRect=...}" stays
// "{CGRect=...}" although R is also the by-ref qualifier.
#include <cctype>
#include <cstring>
#include <string>

#include "internal.h"

namespace objc {

namespace {

bool isQualifier(char c) { return c && std::strchr("rnNoORVA", c) != nullptr; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

struct Normalizer {
    const char* p;
    std::string out;

    void skipDigits() {
        while (isDigit(*p)) ++p;
    }
    void copyDigits() {
        while (isDigit(*p)) out += *p++;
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
                aggregate('{', '}');
                break;
            case '(':
                aggregate('(', ')');
                break;
            case '[':
                out += '[';
                copyDigits();
                type();
                if (*p == ']') out += *p++;
                break;
            case '^':
                out += '^';
                type();
                break;
            case 'b':
                out += 'b';
                copyDigits();
                break;
            case '@':
                out += '@';
                if (*p == '?') {  // a block is an object; its signature, if given, does not count
                    ++p;
                    if (*p == '<') skipPast('>');
                } else if (*p == '"') {  // '@"Name"': the class does not change the calling convention
                    ++p;
                    skipPast('"');
                }
                break;
            default:
                out += c;
        }
    }

    void aggregate(char open, char close) {
        out += open;
        while (*p && *p != '=' && *p != close) out += *p++;
        if (*p == '=') {
            out += *p++;
            while (*p && *p != close) {
                if (*p == '"') {  // a member name, as in ivar encodings
                    ++p;
                    skipPast('"');
                } else {
                    type();
                }
            }
        }
        if (*p == close) out += *p++;
    }

    void all() {
        while (*p) {
            type();
            skipDigits();
        }
    }
};

std::string normalize(const char* types) {
    Normalizer n{types ? types : "", {}};
    n.all();
    return std::move(n.out);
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

bool resultMayBeDiscarded(const char* methodTypes, const char* callTypes) {
    std::string method = normalize(methodTypes);
    std::string call = normalize(callTypes);
    if (call.empty() || call[0] != 'v' || method.empty() || method[0] == '{' || method[0] == '(') return false;
    Normalizer first{method.c_str(), {}};
    first.type();
    return std::string_view(first.p) == std::string_view(call).substr(1);
}

}  // namespace detail

}  // namespace objc
