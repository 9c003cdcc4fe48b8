/*
 * Pins down how Foundation strings behave, mostly by sending selectors by name and comparing the
 * answers with literal values. Parsing and path rules are tables of cases walked by a loop, which
 * streams the input text into the failure message so that a broken row can be told apart. Search,
 * identity and splitting are checked on a few chosen strings, and formatting is compared either
 * with a literal or with what the C library prints for the same arguments. The tests share no
 * state, so they can run in any order.
 */
#include <climits>
#include <cstdio>

#include "FoundationTest.h"

using objc::send;

namespace {

// Leading blanks, a sign and zeros are passed over, and the first character after them decides: Y,
// y, T, t or a digit from 1 to 9 means true. So "Yak" is true, "007" is true by its 7, and "x1" is
// false because the x comes before the digit.
TEST(StringValues, BoolValueReadsLikeThePhone) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"YES", true}, {"yes", true}, {"  true", true}, {"t", true},   {"Yak", true}, {"1", true},
        {"007", true}, {"-5", true},  {"0", false},     {"00", false}, {"+0", false}, {"NO", false},
        {"", false},   {"  ", false}, {"false", false}, {"x1", false}, {"\n\t9", true},
    };
    objc::AutoreleasePool pool;
    for (const Case& c : cases) {
        EXPECT_EQ(send<bool>(str(c.text), "boolValue"), c.expected) << '"' << c.text << '"';
        // The direct helper must agree with the message on every row, so a change to one parser
        // has to be made in the other.
        EXPECT_EQ(ns::boolValue(str(c.text)), c.expected) << '"' << c.text << '"';
    }
}

// The two readings stop at different places: "1e3" is 1 as an integer but 1000 as a double. "0x10"
// and "inf" must give 0, although C's strtod would accept both, and integers beyond the range of
// long stick at its limits.
TEST(StringValues, NumbersComeFromTheLeadingDigits) {
    struct Case {
        const char* text;
        long integer;
        double real;
    } cases[] = {
        {" 42abc", 42, 42.0},  {"-7", -7, -7.0},      {"3.9", 3, 3.9},        {"abc", 0, 0.0},     {"1e3", 1, 1000.0},
        {"0x10", 0, 0.0},      {".5", 0, 0.5},        {"-", 0, 0.0},          {"inf", 0, 0.0},
        {"99999999999999999999", LONG_MAX, 1e20},     {"-99999999999999999999", LONG_MIN, -1e20},
    };
    objc::AutoreleasePool pool;
    for (const Case& c : cases) {
        EXPECT_EQ(send<long>(str(c.text), "integerValue"), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(send<double>(str(c.text), "doubleValue"), c.real) << c.text;
    }
    // This value fits a 64-bit long, so the clamp to int has to be a step of its own; plain
    // truncation would give another number.
    EXPECT_EQ(send<int>(str("99999999999"), "intValue"), INT_MAX);
}

TEST(StringSearch, RangesCountUtf16UnitsAndAbsentIsNotFound) {
    objc::AutoreleasePool pool;
    // In UTF-16 the é takes one unit and the emoji two, so w is at 6, the emoji at 7 and 8, and
    // "rld" starts at 9. Counting UTF-8 bytes would give a length of 15, and counting code points
    // 11.
    id hello = str("h\xC3\xA9llo w\xF0\x9F\x98\x80rld");  // "héllo w😀rld"
    EXPECT_EQ(send<NSUInteger>(hello, "length"), 12u);
    NSRange found = send<NSRange>(hello, "rangeOfString:", str("llo"));
    EXPECT_EQ(found.location, 2u);
    EXPECT_EQ(found.length, 3u);
    NSRange afterEmoji = send<NSRange>(hello, "rangeOfString:", str("rld"));
    EXPECT_EQ(afterEmoji.location, 9u);
    // An empty needle counts as absent rather than as found at 0, and the search is
    // case-sensitive.
    for (const char* absent : {"xyz", "", "HELLO"}) {
        NSRange r = send<NSRange>(hello, "rangeOfString:", str(absent));
        EXPECT_EQ(r.location, static_cast<NSUInteger>(NSNotFound)) << absent;
        EXPECT_EQ(r.length, 0u) << absent;
    }
    EXPECT_TRUE(send<bool>(hello, "containsString:", str("w\xF0\x9F\x98\x80")));
    EXPECT_TRUE(send<bool>(str("com.apple.springboard"), "hasPrefix:", str("com.apple.")));
    // The empty prefix does not match either, unlike in most string libraries.
    EXPECT_FALSE(send<bool>(str("com.apple"), "hasPrefix:", str("")));
    EXPECT_TRUE(send<bool>(str("Maps.appex"), "hasSuffix:", str(".appex")));
    EXPECT_EQ(ns::text(send<id>(str("MiXeD 1"), "lowercaseString")), "mixed 1");
    EXPECT_EQ(ns::text(send<id>(hello, "substringFromIndex:", NSUInteger(6))), "w\xF0\x9F\x98\x80rld");
    // Index 13 is one past the length of 12, so the call must throw rather than clamp.
    EXPECT_THROW(send<id>(hello, "substringToIndex:", NSUInteger(13)), objc::Exception);
}

// A trailing slash is ignored, the root is both its own last component and its own parent, and a
// leading dot starts a name, not an extension. Only the text after the last dot counts, so
// "b.tar.gz" gives "gz".
TEST(StringPaths, ComponentsAndExtensions) {
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
        const char* extension;
    } cases[] = {
        {"/var/jb/Library/x.plist", "x.plist", "/var/jb/Library", "plist"},
        {"/var/containers/Bundle/Application/ID/Notes.app/Notes", "Notes", "/var/containers/Bundle/Application/ID/Notes.app", ""},
        {"/tmp/", "tmp", "/", ""},
        {"/tmp", "tmp", "/", ""},
        {"/", "/", "/", ""},
        {"name", "name", "", ""},
        {"a/b.tar.gz", "b.tar.gz", "a", "gz"},
        {"/x/.hidden", ".hidden", "/x", ""},
        {"", "", "", ""},
    };
    objc::AutoreleasePool pool;
    for (const Case& c : cases) {
        id path = str(c.path);
        EXPECT_EQ(ns::text(send<id>(path, "lastPathComponent")), c.last) << c.path;
        EXPECT_EQ(ns::text(send<id>(path, "stringByDeletingLastPathComponent")), c.parent) << c.path;
        EXPECT_EQ(ns::text(send<id>(path, "pathExtension")), c.extension) << c.path;
    }
    struct Join {
        const char* base;
        const char* component;
        // Exactly one slash ends up between the parts, whichever side brought one, and a trailing
        // slash is dropped; an empty base adds none.
        const char* joined;
    } joins[] = {{"/var", "jb", "/var/jb"}, {"/var/", "jb", "/var/jb"}, {"", "jb", "jb"}, {"/", "jb", "/jb"}, {"/a", "/b/", "/a/b"}};
    for (const Join& j : joins) {
        EXPECT_EQ(ns::text(send<id>(str(j.base), "stringByAppendingPathComponent:", str(j.component))), j.joined)
            << j.base << " + " << j.component;
    }
}

TEST(StringIdentity, EqualByContentAndCopiesFollowMutability) {
    expectNoLeaks([] {
        id a = str("com.mavrello.wendlow");
        id b = str("com.mavrello.wendlow");
        // Two distinct objects are needed here, or the equality checks below would pass on pointer
        // identity alone.
        ASSERT_NE(a, b);
        EXPECT_TRUE(send<bool>(a, "isEqual:", b));
        EXPECT_TRUE(send<bool>(a, "isEqualToString:", b));
        EXPECT_EQ(send<unsigned long>(a, "hash"), send<unsigned long>(b, "hash"));
        EXPECT_FALSE(send<bool>(a, "isEqual:", ns::number(1)));
        EXPECT_FALSE(send<bool>(a, "isEqual:", static_cast<id>(nullptr)));

        id immutableCopy = send<id>(a, "copy");
        EXPECT_EQ(immutableCopy, a);  // an immutable string is its own copy
        // The copy is the same object but still carries a reference owned by the caller, which
        // this release gives back.
        objc_release(immutableCopy);

        id mutable_ = objc_autorelease(send<id>(a, "mutableCopy"));
        EXPECT_TRUE(send<bool>(mutable_, "isEqual:", a));
        // Taken before the append, so the snapshot must keep the old text while the mutable string
        // grows.
        id snapshot = objc_autorelease(send<id>(mutable_, "copy"));
        send(mutable_, "appendString:", str(".extra"));
        EXPECT_EQ(ns::text(mutable_), "com.mavrello.wendlow.extra");
        EXPECT_EQ(ns::text(snapshot), "com.mavrello.wendlow");
        EXPECT_FALSE(send<bool>(snapshot, "isKindOfClass:", objc_getClass("NSMutableString")));
    });
}

TEST(StringParts, SeparatedKeepsEmptyComponents) {
    objc::AutoreleasePool pool;
    id parts = send<id>(str("a,b,,c"), "componentsSeparatedByString:", str(","));
    std::vector<std::string> texts;
    for (id part : ns::items(parts)) texts.push_back(ns::text(part));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "", "c"}));
    // An empty separator splits nothing: the whole string comes back as the single component.
    EXPECT_EQ(ns::count(send<id>(str("abc"), "componentsSeparatedByString:", str(""))), 1u);
}

TEST(StringFormat, ObjectsPrintTheirDescriptionAndTheRestIsPrintf) {
    objc::AutoreleasePool pool;
    // The star takes its width from the arguments, so 4 and 42 both belong to "%*d"; if only one
    // were consumed, every later value would shift. "%5.2f" pads 2.50 to five places, hence the
    // two spaces before it in the result.
    std::string text = ns::formatText("%@ = %@; %ld/%lu %5.2f %s %@ %% %-3d| %*d %lld %qd", str("key"), ns::number(1), -3L,
                                      4UL, 2.5, "c", static_cast<id>(nullptr), 7, 4, 42, 1LL << 40, 5LL);
    EXPECT_EQ(text, "key = 1; -3/4  2.50 c (null) % 7  |   42 1099511627776 5");
    // An element containing a space is printed in quotes, a plain word without them.
    EXPECT_EQ(ns::text(ns::format("%@", ns::array({str("a b"), str("c")}))), "(\n    \"a b\",\n    c\n)");
}

// Strings and decimal integers without flags, width or precision are put in
// without the C library: each must still read exactly as printf has it.
TEST(StringFormat, BareConversionsReadAsPrintfHasThem) {
    char expected[128];
    // Reads the shared buffer by reference, so each snprintf must fill it before the matching
    // check.
    auto check = [&](const std::string& got) { EXPECT_EQ(got, expected); };
    std::snprintf(expected, sizeof expected, "%d %d %d %i", INT_MIN, INT_MAX, 0, -7);
    check(ns::formatText("%d %d %d %i", INT_MIN, INT_MAX, 0, -7));
    std::snprintf(expected, sizeof expected, "%ld %lld %lld %zd %td", LONG_MIN, LLONG_MIN, LLONG_MAX,
                  static_cast<ssize_t>(-1), static_cast<ptrdiff_t>(9));
    check(ns::formatText("%ld %lld %qd %zd %td", LONG_MIN, LLONG_MIN, LLONG_MAX, static_cast<ssize_t>(-1),
                         static_cast<ptrdiff_t>(9)));
    // The length modifiers must narrow the value: 70000 prints as 4464 (70000 - 65536) and 300 as
    // 44 (300 - 256). 4000000000 is above INT_MAX and would turn negative if read as signed.
    std::snprintf(expected, sizeof expected, "%hd %hhd %u %s|%s", 70000, 300, 4000000000u, "", "text");
    check(ns::formatText("%hd %hhd %u %s|%s", 70000, 300, 4000000000u, "", "text"));
    // "(null)" is spelled out because passing a null pointer for %s is undefined in C, so the
    // library cannot supply the expected text.
    std::snprintf(expected, sizeof expected, "(null) %5s %.2s", "ab", "abc");
    check(ns::formatText("%s %5s %.2s", static_cast<const char*>(nullptr), "ab", "abc"));
}

}  // namespace
