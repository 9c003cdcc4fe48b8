// Formatting with "%@": objects print their description; every other
// conversion is handed to the C library one at a time, with its flags, width,
// precision and length modifier intact.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace ns {

namespace {

void appendPrintf(std::string& out, const char* conversion, ...) {
    va_list arguments;
    va_start(arguments, conversion);
    va_list again;
    va_copy(again, arguments);
    char buffer[256];
    int n = std::vsnprintf(buffer, sizeof buffer, conversion, arguments);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), conversion, again);
        out.append(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    va_end(arguments);
}

}  // namespace

std::string formatTextV(const char* format, va_list arguments) {
    std::string out;
    if (!format) return out;
    // Room for the format and what a conversion or two put in, as a rule.
    out.reserve(std::strlen(format) + 64);
    va_list args;
    va_copy(args, arguments);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            std::size_t n = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        // Flags, width and precision, with '*' taken from the arguments.
        int stars[2];
        int starCount = 0;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        if (*p == '*') {
            stars[starCount++] = va_arg(args, int);
            ++p;
        }
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                stars[starCount++] = va_arg(args, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        const char* lengthStart = p;
        while (*p && std::strchr("hlqLjzt", *p)) ++p;
        std::string_view length(lengthStart, static_cast<std::size_t>(p - lengthStart));
        char conversion = *p;
        if (!conversion) {
            out.append(start);
            break;
        }
        ++p;
        if (conversion == '@') {
            // A string of the framework's own classes is its own description:
            // it is put in as it stands, without a message or a copy.
            id object = va_arg(args, id);
            if (object && detail::ownClassOf(object) == detail::OwnClass::String)
                out += objc::storage<NSString>(object)->text;
            else detail::appendDescription(out, object);
            continue;
        }
        const std::string_view directive(start, static_cast<std::size_t>(p - start));
        if (length == "q") length = "ll";
        // No flags, width or precision: strings and decimal integers are put in
        // directly, as the C library would print them.
        const bool bare = directive.size() == 2 + length.size();
        auto decimal = [&](auto value) {
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        };
        // The directive as the C library takes it: 'q' (quad) is the phone's
        // spelling of "ll", and "%C" prints as "%c".
        auto emit = [&](auto value) {
            std::string cSpec;
            for (char c : directive) {
                if (c == 'q') cSpec += "ll";
                else cSpec.push_back(c);
            }
            if (conversion == 'C') cSpec.back() = 'c';
            if (starCount == 0) appendPrintf(out, cSpec.c_str(), value);
            else if (starCount == 1) appendPrintf(out, cSpec.c_str(), stars[0], value);
            else appendPrintf(out, cSpec.c_str(), stars[0], stars[1], value);
        };
        switch (conversion) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 'C':
                if (bare && (conversion == 'd' || conversion == 'i')) {
                    if (length == "ll" || length == "j") decimal(va_arg(args, long long));
                    else if (length == "l" || length == "z" || length == "t") decimal(va_arg(args, long));
                    else if (length.empty()) decimal(va_arg(args, int));
                    else emit(va_arg(args, int));  // "hd", "hhd": narrowed by the C library
                } else if (conversion == 'C') {
                    emit(va_arg(args, int));
                } else if (length == "ll" || length == "j") emit(va_arg(args, long long));
                else if (length == "l" || length == "z" || length == "t") emit(va_arg(args, long));
                else emit(va_arg(args, int));
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                if (length == "L") emit(va_arg(args, long double));
                else emit(va_arg(args, double));
                break;
            case 's': {
                const char* s = va_arg(args, const char*);
                if (bare && length.empty()) out += s ? s : "(null)";
                else emit(s ? s : "(null)");
                break;
            }
            case 'p': emit(va_arg(args, void*)); break;
            case 'n': (void)va_arg(args, void*); break;  // never written through
            default: out += directive; break;                 // unknown: printed as written
        }
    }
    va_end(args);
    return out;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string out = formatTextV(format, arguments);
    va_end(arguments);
    return out;
}

id format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string out = formatTextV(format, arguments);
    va_end(arguments);
    return string(out);
}

std::string describe(id object) {
    std::string out;
    detail::appendDescription(out, object);
    return out;
}

namespace detail {

// The text `description` answers is put in without a copy between.
void appendDescription(std::string& out, id object) {
    if (!object) {
        out += "(null)";
        return;
    }
    id description = objc::send<id>(object, OBJC_SEL("description"));
    if (isStringObject(description)) {
        out += objc::storage<NSString>(description)->text;
        return;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "<%s: %p>", object_getClassName(object), static_cast<void*>(object));
    out += buffer;
}

}  // namespace detail

}  // namespace ns
