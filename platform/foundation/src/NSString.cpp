// NSString and NSMutableString: UTF-8 text. Lengths, ranges and indexes count
// UTF-16 units as on the phone, so code that mixes them with lengths stays right
// for text beyond ASCII.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <functional>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using objc::send;
using objc::Strong;
using namespace ns::detail;

// Counts lead bytes and skips continuation bytes (10xxxxxx). Lead bytes from 0xF0 up start
// four-byte characters, which take a surrogate pair in UTF-16 and so count as two. "é" is two
// bytes and one unit; an emoji of four bytes is two units.
NSUInteger utf16Length(std::string_view s) {
    NSUInteger n = 0;
    for (unsigned char b : s) {
        if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

// The byte offset of a UTF-16 index, or npos when past the end.
std::size_t byteOffset(std::string_view s, NSUInteger units) {
    NSUInteger n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) == 0x80) continue;
        // Tested before the character is counted, so i is the first byte of the character at that
        // index. For "é!" and index 1, the é brings n to 1, its second byte is skipped, and the
        // result is byte 2. An index in the middle of a surrogate pair moves on to the next
        // character.
        if (n >= units) return i;
        n += b >= 0xF0 ? 2 : 1;
    }
    // An index equal to the length is valid and gives the end of the text; a larger one gives
    // npos.
    return n >= units ? s.size() : std::string_view::npos;
}

// Does not check the class, so callers must know that the object is a string. For arguments of
// unknown type the code uses ns::text, which does check.
NSString* self_(id s) { return objc::storage<NSString>(s); }
// Refers to the text inside the object, with no copy. The reference holds as long as the object
// lives, and its contents follow later changes to a mutable string.
const std::string& textOf(id s) { return self_(s)->text; }

id make(std::string text) { return objc_autorelease(newString(std::move(text))); }

// ---- creation

id classString(Class cls, SEL) { return objc_autorelease(newString("", cls)); }
// Passing cls on means that the same method sent to NSMutableString creates a mutable string. A
// null C string gives nil.
id classStringWithUTF8(Class cls, SEL, const char* text) {
    return text ? objc_autorelease(newString(text, cls)) : nullptr;
}
// A nil or non-string argument counts as empty text, because ns::text returns "" for it.
id classStringWithString(Class cls, SEL, id other) {
    return objc_autorelease(newString(ns::text(other), cls));
}
// An init method owns its receiver, so on failure it must release the object itself: the caller
// gets nil and has nothing left to release.
id initWithUTF8(id self, SEL, const char* text) {
    if (!text) {
        objc_release(self);
        return nullptr;
    }
    self_(self)->text = text;
    return self;
}
id initWithString(id self, SEL, id other) {
    self_(self)->text = ns::text(other);
    return self;
}

// ---- identity and copies

id copyWithZone(id self, SEL, void*) {
    // A mutable string has to be duplicated, since later edits would otherwise show in the copy.
    // An immutable one can share itself with one more retain. Either way the caller receives a
    // reference it must release.
    if (isMutableString(self)) return newString(textOf(self));
    return objc_retain(self);
}
id mutableCopyWithZone(id self, SEL, void*) { return newString(textOf(self), classes().NSMutableString); }
// Compares bytes, so a mutable and an immutable string with the same text are equal, while two
// different Unicode spellings of one accented letter are not.
bool isEqual(id self, SEL, id other) { return other == self || (ns::isString(other) && textOf(other) == textOf(self)); }
bool isEqualToString(id self, SEL, id other) { return isEqual(self, nullptr, other); }
// Depends on the text alone, which keeps it consistent with isEqual. The hash of a mutable string
// changes with its contents, so it should not be edited while it serves as a key in a hash table.
unsigned long hash(id self, SEL) { return std::hash<std::string>{}(textOf(self)); }
id description(id self, SEL) { return self; }
// Points into the object's own buffer. The pointer becomes invalid when the string is freed or its
// text is changed.
const char* utf8String(id self, SEL) { return textOf(self).c_str(); }
NSUInteger length(id self, SEL) { return utf16Length(textOf(self)); }
// Orders by unsigned byte values, which for UTF-8 is the same as code point order: case matters
// and no locale is involved. The sign is reduced to -1, 0 or 1 because std::string may return
// other magnitudes.
NSInteger compare(id self, SEL, id other) {
    int c = textOf(self).compare(ns::text(other));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- searching

bool hasPrefix(id self, SEL, id prefix) {
    // An empty, nil or non-string prefix gives false, although starts_with alone would say true
    // for "".
    std::string p = ns::text(prefix);
    return !p.empty() && textOf(self).starts_with(p);
}
bool hasSuffix(id self, SEL, id suffix) {
    std::string p = ns::text(suffix);
    return !p.empty() && textOf(self).ends_with(p);
}
// Searches in bytes, then converts both numbers to UTF-16 units. In "né!" the "!" is at byte 3,
// and the two characters before it give location 2. An empty needle counts as not found.
NSRange rangeOfString(id self, SEL, id needleObject) {
    std::string needle = ns::text(needleObject);
    const std::string& hay = textOf(self);
    std::size_t at = needle.empty() ? std::string::npos : hay.find(needle);
    if (at == std::string::npos) return {static_cast<NSUInteger>(NSNotFound), 0};
    return {utf16Length(std::string_view(hay).substr(0, at)), utf16Length(needle)};
}
bool containsString(id self, SEL, id needle) {
    return rangeOfString(self, nullptr, needle).location != static_cast<NSUInteger>(NSNotFound);
}

// ---- derived strings

id lowercaseString(id self, SEL) {
    std::string s = textOf(self);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of multibyte characters have where char is signed. The mapping is per byte, so the
    // text keeps its byte length.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return make(std::move(s));
}
id uppercaseString(id self, SEL) {
    std::string s = textOf(self);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return make(std::move(s));
}
id appendingString(id self, SEL, id other) { return make(textOf(self) + ns::text(other)); }

id substringFromIndex(id self, SEL, NSUInteger index) {
    // An index equal to the length gives "": for "abc", 3 is accepted and 4 raises
    // NSRangeException.
    std::size_t at = byteOffset(textOf(self), index);
    if (at == std::string::npos) throw objc::Exception("NSRangeException", "-[NSString substringFromIndex:]: index out of bounds");
    return make(textOf(self).substr(at));
}
id substringToIndex(id self, SEL, NSUInteger index) {
    std::size_t at = byteOffset(textOf(self), index);
    if (at == std::string::npos) throw objc::Exception("NSRangeException", "-[NSString substringToIndex:]: index out of bounds");
    return make(textOf(self).substr(0, at));
}

// Keeps empty pieces: "a,,b" split at "," gives "a", "" and "b", and a separator at the end adds a
// last "". Without a match the result is one element holding the whole text.
id componentsSeparatedByString(id self, SEL, id separatorObject) {
    std::string separator = ns::text(separatorObject);
    const std::string& s = textOf(self);
    std::vector<Strong<>> parts;
    // Kept apart from the loop because find would match an empty separator at start again and
    // again, and the loop would not end.
    if (separator.empty()) {
        parts.push_back(Strong<>::adopt(newString(s)));
    } else {
        std::size_t start = 0;
        while (true) {
            std::size_t at = s.find(separator, start);
            // The last piece runs to the end of the text. adopt takes over the reference newString
            // returns, so no extra retain is left behind.
            parts.push_back(Strong<>::adopt(newString(s.substr(start, at == std::string::npos ? std::string::npos : at - start))));
            if (at == std::string::npos) break;
            start = at + separator.size();
        }
    }
    return objc_autorelease(newArray(std::move(parts)));
}

// ---- paths

std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // The last remaining character is kept, so "///" becomes "/" and the root stays recognizable
    // for the callers.
    return s;
}
// "/usr/lib/" gives "lib", a path without a slash gives itself, and the root gives "/".
id lastPathComponent(id self, SEL) {
    std::string s = withoutTrailingSlashes(textOf(self));
    if (s == "/") return make(s);
    std::size_t slash = s.rfind('/');
    return make(slash == std::string::npos ? s : s.substr(slash + 1));
}
id deletingLastPathComponent(id self, SEL) {
    std::string s = withoutTrailingSlashes(textOf(self));
    if (s == "/") return make(s);
    std::size_t slash = s.rfind('/');
    if (slash == std::string::npos) return make("");
    // The one slash is the root itself and has to be kept: "/usr" gives "/", not the empty string.
    if (slash == 0) return make("/");
    // Trims again because slashes may be doubled: for "a//b" the cut at the last slash leaves
    // "a/", which becomes "a".
    return make(withoutTrailingSlashes(s.substr(0, slash)));
}
id appendingPathComponent(id self, SEL, id componentObject) {
    std::string s = textOf(self);
    std::string component = ns::text(componentObject);
    while (!component.empty() && component.front() == '/') component.erase(0, 1);
    // An empty receiver gets no slash in front, so the result stays relative: "" with "/a/" gives
    // "a".
    if (s.empty()) return make(withoutTrailingSlashes(component));
    if (s.back() != '/') s.push_back('/');
    // The join has exactly one new slash at most, and an empty component leaves just the receiver:
    // "/var" with "" gives "/var".
    return make(withoutTrailingSlashes(s + component));
}
std::size_t extensionDot(const std::string& s) {
    std::size_t slash = s.rfind('/');
    std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = s.rfind('.');
    // The dot must come after the first character of the last component. So ".profile" has no
    // extension, and neither has "a.b/c", whose dot belongs to a directory.
    if (dot == std::string::npos || dot <= begin) return std::string::npos;
    return dot;
}
id pathExtension(id self, SEL) {
    std::string s = withoutTrailingSlashes(textOf(self));
    std::size_t dot = extensionDot(s);
    return make(dot == std::string::npos ? "" : s.substr(dot + 1));
}
// Removes just the last extension, "a.tar.gz" giving "a.tar". Trailing slashes go even when there
// is no extension to remove.
id deletingPathExtension(id self, SEL) {
    std::string s = withoutTrailingSlashes(textOf(self));
    std::size_t dot = extensionDot(s);
    return make(dot == std::string::npos ? s : s.substr(0, dot));
}

// ---- values

bool boolValue(id self, SEL) { return ns::boolValue(self); }
long integerValue(id self, SEL) { return ns::integerValue(self); }
long long longLongValue(id self, SEL) { return ns::integerValue(self); }
int intValue(id self, SEL) {
    std::int64_t v = ns::integerValue(self);
    // Clamps to the int range instead of cutting off high bits: "3000000000" gives 2147483647.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}
double doubleValue(id self, SEL) { return ns::doubleValue(self); }
float floatValue(id self, SEL) { return static_cast<float>(ns::doubleValue(self)); }

// ---- NSMutableString

void appendString(id self, SEL, id other) {
    // Nil raises, but an object that is not a string passes this test and appends nothing.
    // ns::text returns a copy, so a string can be appended to itself.
    if (!other) throw objc::Exception("NSInvalidArgumentException", "-[NSMutableString appendString:]: nil argument");
    self_(self)->text += ns::text(other);
}
void setString(id self, SEL, id other) { self_(self)->text = ns::text(other); }

}  // namespace

namespace ns {

namespace detail {

// The caller owns the returned reference and must adopt, autorelease or release it. Without cls
// the class comes from classes().NSString, so registerStrings has to have run first.
id newString(std::string text, Class cls) {
    id object = class_createInstance(cls ? cls : classes().NSString, 0);
    objc::storage<NSString>(object)->text = std::move(text);
    return object;
}

// The numeric prefix of a string as the phone reads it: leading white space, a sign, digits.
std::string_view skipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

bool stringBool(std::string_view s) {
    s = skipSpace(s);
    // After one sign and the leading zeros, the next character decides: "007" and "-5" are true,
    // "-0" and "000" are false, and "yes" is true through its first letter.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    while (!s.empty() && s[0] == '0') s.remove_prefix(1);
    if (s.empty()) return false;
    char c = s[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t stringInteger(std::string_view s) {
    s = skipSpace(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        // Up to this limit, value * 10 + 9 still fits in 64 bits. Beyond it value is left alone,
        // so the test holds for later digits too and the result saturates.
        if (value > (UINT64_MAX - 9) / 10) overflow = true;
        else value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // The magnitude may reach 2^63, which has no positive int64. Subtracting 1 before the cast and
    // again after the negation gets there without signed overflow: 2^63 becomes -INT64_MAX - 1,
    // which is INT64_MIN. For 0 the unsigned wrap casts to -1 and the result is 0.
    if (negative) return overflow || value > std::uint64_t{INT64_MAX} + 1 ? INT64_MIN : -static_cast<std::int64_t>(value - 1) - 1;
    return overflow || value > std::uint64_t{INT64_MAX} ? INT64_MAX : static_cast<std::int64_t>(value);
}

double stringDouble(std::string_view s) {
    s = skipSpace(s);
    // Only decimal notation: no hexadecimal, no "inf"/"nan".
    std::size_t i = 0;
    // Moves the shared index i over a run of digits and reports whether there were any. The return
    // value alone is not the point: calling it is what advances the scan.
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool any = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        // digits() must stand first. With the operands swapped, "1.5" would short-circuit on the
        // 1, skip the fraction and yield 1.
        any = digits() || any;
    }
    if (!any) return 0.0;
    std::size_t mantissaEnd = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent without digits is not part of the number, so the scan returns to the end of
        // the mantissa: "2e+" reads as 2.
        if (!digits()) i = mantissaEnd;
    }
    // strtod sees just the checked prefix, so "0x10" reaches it as "0". The copy supplies the
    // terminating null that a string_view lacks.
    return std::strtod(std::string(s.substr(0, i)).c_str(), nullptr);
}

// NSString is registered first because NSMutableString names it as its superclass and inherits its
// methods. Both are stored in classes(), where newString and the mutable copy look them up.
void registerStrings() {
    classes().NSString = objc::ClassBuilder<NSString>("NSString", "NSObject")
                             .classMethod("string", ::classString)
                             .classMethod("stringWithUTF8String:", ::classStringWithUTF8)
                             .classMethod("stringWithString:", ::classStringWithString)
                             .method("initWithUTF8String:", ::initWithUTF8)
                             .method("initWithString:", ::initWithString)
                             .method("copyWithZone:", ::copyWithZone)
                             .method("mutableCopyWithZone:", ::mutableCopyWithZone)
                             .method("isEqual:", ::isEqual)
                             .method("isEqualToString:", ::isEqualToString)
                             .method("hash", ::hash)
                             .method("description", ::description)
                             .method("UTF8String", ::utf8String)
                             .method("length", ::length)
                             .method("compare:", ::compare)
                             .method("hasPrefix:", ::hasPrefix)
                             .method("hasSuffix:", ::hasSuffix)
                             .method("rangeOfString:", ::rangeOfString)
                             .method("containsString:", ::containsString)
                             .method("lowercaseString", ::lowercaseString)
                             .method("uppercaseString", ::uppercaseString)
                             .method("stringByAppendingString:", ::appendingString)
                             .method("substringFromIndex:", ::substringFromIndex)
                             .method("substringToIndex:", ::substringToIndex)
                             .method("componentsSeparatedByString:", ::componentsSeparatedByString)
                             .method("lastPathComponent", ::lastPathComponent)
                             .method("stringByDeletingLastPathComponent", ::deletingLastPathComponent)
                             .method("stringByAppendingPathComponent:", ::appendingPathComponent)
                             .method("pathExtension", ::pathExtension)
                             .method("stringByDeletingPathExtension", ::deletingPathExtension)
                             .method("boolValue", ::boolValue)
                             .method("integerValue", ::integerValue)
                             .method("longLongValue", ::longLongValue)
                             .method("intValue", ::intValue)
                             .method("doubleValue", ::doubleValue)
                             .method("floatValue", ::floatValue)
                             .registerClass();
    classes().NSMutableString = objc::ClassBuilder<NSString>("NSMutableString", "NSString")
                                    .method("appendString:", ::appendString)
                                    .method("setString:", ::setString)
                                    .registerClass();
}

}  // namespace detail

id string(std::string_view text) { return objc_autorelease(detail::newString(std::string(text))); }

objc::Strong<> makeString(std::string_view text) { return objc::Strong<>::adopt(detail::newString(std::string(text))); }

bool isString(id object) { return detail::isStringObject(object); }

std::string text(id string) { return isString(string) ? objc::storage<NSString>(string)->text : std::string(); }

// Makes no copy, unlike text, so the view must not outlive the object or a change to its text. Use
// text where the string may be released meanwhile.
std::string_view textView(id string) {
    return isString(string) ? std::string_view(objc::storage<NSString>(string)->text) : std::string_view();
}

}  // namespace ns

extern "C" {

Class NSClassFromString(id name) {
    std::string n = ns::text(name);
    return n.empty() ? nullptr : objc_getClass(n.c_str());
}
id NSStringFromClass(Class cls) { return cls ? ns::string(class_getName(cls)) : nullptr; }
id NSStringFromSelector(SEL sel) { return sel ? ns::string(sel_getName(sel)) : nullptr; }
// Registers the name if it is new, so a non-empty name yields a selector even when no class
// implements it. An empty, nil or non-string name gives null.
SEL NSSelectorFromString(id name) {
    std::string n = ns::text(name);
    return n.empty() ? nullptr : sel_registerName(n.c_str());
}

}
