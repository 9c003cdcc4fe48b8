// Type encodings computed from C++ signatures, and how the runtime compares them.
#include <string_view>

#include "runtime_fixture.h"

// Checks the type strings built from C++ signatures, the step that strips an encoding to its bare
// form, and the comparison of two encodings. Each test keeps its cases in a local table and walks
// it with one loop, so a new case is one more row. The small types declared first exist only to
// appear in those signatures and show how structs, object pointers and enums are spelled.
struct RTPoint {
    double x, y;
};
template <>
struct objc::TypeEncoding<RTPoint> {
    // This string stands in wherever RTPoint appears in a signature, so the expected values carry
    // the name CGPoint and not the C++ name. A pointer to the struct puts ^ in front of the same
    // text.
    static constexpr FixedString value{"{CGPoint=dd}"};
};

namespace {

// Deriving from NSObject is what makes View* encode as @, just like id.
struct View : NSObject {};
// An enum encodes as its underlying type: Style gives q through NSInteger, and Small gives C
// through unsigned char.
enum Style : NSInteger { plain = 0 };
enum class Small : unsigned char { a };

TEST(Encodings, ComputedFromImplementationSignatures) {
    // The unary plus turns each captureless lambda into a function pointer, whose type carries the
    // signature. The result comes first, then the parameters in order: bool(id, SEL, id, id) gives
    // B, @, :, @, @.
    struct Case {
        std::string_view computed;
        std::string_view expected;
    } cases[] = {
        {objc::encodingOfImp(+[](id, SEL, id) {}), "v@:@"},
        {objc::encodingOfImp(+[](id, SEL, id, id) { return true; }), "B@:@@"},
        {objc::encodingOfImp(+[](id self, SEL) { return self; }), "@@:"},
        {objc::encodingOfImp(+[](View*, SEL, double, View*) {}), "v@:d@"},
        {objc::encodingOfImp(+[](Class, SEL) -> id { return nil; }), "@@:"},
        {objc::encodingOfImp(+[](id, SEL, NSInteger, NSUInteger, int, unsigned) {}), "v@:qQiI"},
        {objc::encodingOfImp(+[](id, SEL, float, char, unsigned char, short) {}), "v@:fcCs"},
        {objc::encodingOfImp(+[](id, SEL, SEL, Class, const char*) {}), "v@::#*"},
        {objc::encodingOfImp(+[](id, SEL, void*, id*, double*) {}), "v@:^v^@^d"},
        {objc::encodingOfImp(+[](id, SEL) -> RTPoint { return {}; }), "{CGPoint=dd}@:"},
        {objc::encodingOfImp(+[](id, SEL, RTPoint, RTPoint*) {}), "v@:{CGPoint=dd}^{CGPoint=dd}"},
        {objc::encodingOfImp(+[](id, SEL, Style, Small) {}), "v@:qC"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.computed, c.expected);
    // Only the result and the arguments after the selector are listed; the @: for receiver and
    // selector is added between them.
    EXPECT_EQ(std::string_view(objc::methodEncoding<void, id, bool>()), "v@:@B");
    // A block has no selector, so @? for the block itself takes the place of @:.
    EXPECT_STREQ((objc::BlockEncoding<void, double>::value.c_str()), "v@?d");
}

TEST(Encodings, NormalisedAsTheRuntimeKeepsThem) {
    // Digits go when they are frame offsets but stay as array lengths and bit-field widths: [4i]
    // and b3 survive. An unclosed struct is kept as it stands, while an unclosed quote is dropped
    // to the end.
    struct Case {
        const char* given;
        const char* normalised;
    } cases[] = {
        {"v24@0:8@16", "v@:@"},
        {"B32@0:8@16@24", "B@:@@"},
        {"v@:@\"UIView\"", "v@:@"},
        {"v@:@?", "v@:@"},
        {"v@:@?<v@?d>", "v@:@"},
        {"rVv@:r*n^vo^@", "v@:*^v^@"},
        {"{CGRect={CGPoint=dd}{CGSize=dd}}32@0:8", "{CGRect={CGPoint=dd}{CGSize=dd}}@:"},
        {"v@:{NSRange=QQ}", "v@:{NSRange=QQ}"},
        {"v@:{Named=\"x\"d\"y\"d}", "v@:{Named=dd}"},
        {"v@:[4i]^[16c]", "v@:[4i]^[16c]"},
        {"v@:(Either=id)b3", "v@:(Either=id)b3"},
        {"", ""},
        {"{Broken=d", "{Broken=d"},
        {"@\"Unterminated", "@"},
    };
    char buffer[128];
    for (const auto& c : cases) {
        EXPECT_EQ(objc::normalizedEncoding(c.given, buffer, sizeof buffer), c.normalised) << c.given;
    }
    EXPECT_EQ(objc::normalizedEncoding(nullptr, buffer, sizeof buffer), "");
    // Three bytes leave two characters of "v@:@", so callers must size the buffer for the whole
    // encoding to get it all.
    EXPECT_EQ(objc::normalizedEncoding("v24@0:8@16", buffer, 3), "v@") << "cut to the buffer";
}

// Offsets, class names and block marks are ignored. Number types, argument counts, struct names
// and array lengths still count, so CGRect and CGSize differ even though both hold four doubles.
TEST(Encodings, MatchIgnoringOnlyWhatDoesNotChangeTheCall) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"v24@0:8@16", "v@:@", true},
        {"v@:@\"UIPanGestureRecognizer\"", "v@:@", true},
        {"v@:@?", "v@:@", true},
        {"v@:d", "v@:f", false},
        {"v@:q", "v@:i", false},
        {"v@:@", "v@:@@", false},
        {"{CGRect=dddd}@:", "{CGSize=dddd}@:", false},
        {"v@:[4i]", "v@:[8i]", false},
        {"B@:", "c@:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(objc::encodingsMatch(c.a, c.b), c.match) << c.a << " vs " << c.b;
}

}  // namespace
