/*
 * Checks number objects both through the ns helpers and through NSNumber messages: how they print,
 * convert, compare and hash, and how they are owned. The tests also pin down the quiet fallbacks,
 * where a null or an object of another kind gives zero, null or an empty list instead of failing.
 */
#include "FoundationTest.h"

using objc::send;

namespace {

TEST(Numbers, DescriptionsAndConversions) {
    objc::AutoreleasePool pool;
    // Conversion to an integer cuts toward zero, so -2.75 gives -2. The boolean is taken from the
    // full value and not from that integer: 0.5 gives integer 0 but is still true.
    struct Case {
        id number;
        const char* description;
        long integer;
        double real;
        bool boolean;
    } cases[] = {
        {ns::number(true), "1", 1, 1.0, true},
        {ns::number(false), "0", 0, 0.0, false},
        {ns::number(std::int64_t{-42}), "-42", -42, -42.0, true},
        {ns::number(std::int64_t{INT64_MAX}), "9223372036854775807", INT64_MAX, 9223372036854775807.0, true},
        {ns::number(0.5), "0.5", 0, 0.5, true},
        {ns::number(0.1), "0.1", 0, 0.1, true},
        {ns::number(-2.75), "-2.75", -2, -2.75, true},
        {ns::number(0.0), "0", 0, 0.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ns::describe(c.number), c.description);
        EXPECT_EQ(send<long>(c.number, "integerValue"), c.integer) << c.description;
        EXPECT_DOUBLE_EQ(send<double>(c.number, "doubleValue"), c.real) << c.description;
        EXPECT_EQ(send<bool>(c.number, "boolValue"), c.boolean) << c.description;
    }
}

// Objects that are equal must have equal hashes, or a hashed collection could miss a key stored as
// 1 when asked for 1.0 or true.
TEST(Numbers, EqualByValueAcrossKindsWithMatchingHashes) {
    objc::AutoreleasePool pool;
    id one = ns::number(1), yes = ns::number(true), oneReal = ns::number(1.0), half = ns::number(1.5);
    for (id other : {yes, oneReal}) {
        EXPECT_TRUE(send<bool>(one, "isEqual:", other));
        EXPECT_TRUE(send<bool>(one, "isEqualToNumber:", other));
        EXPECT_EQ(send<unsigned long>(one, "hash"), send<unsigned long>(other, "hash"));
    }
    EXPECT_FALSE(send<bool>(one, "isEqual:", half));
    EXPECT_FALSE(send<bool>(one, "isEqual:", str("1")));
    // A result of 1 means the receiver is the larger: 1.5 against 1.
    EXPECT_EQ(send<NSInteger>(half, "compare:", one), 1);
}

TEST(Numbers, BooleansAreSharedAndImmortal) {
    objc::AutoreleasePool pool;
    id yes = send<id>(objc::cls("NSNumber"), "numberWithBool:", true);
    EXPECT_EQ(yes, ns::number(true));
    EXPECT_NE(yes, ns::number(false));
    // Counted after both booleans exist, so making them on first use cannot shift the number.
    std::int64_t before = objc_liveObjectCount();
    for (int i = 0; i < 5; ++i) objc_release(yes);  // unbalanced releases change nothing
    EXPECT_TRUE(ns::boolValue(yes));
    EXPECT_EQ(objc_liveObjectCount(), before);
    // The largest possible count stands for an object that is not counted, which is why the
    // releases above had no effect.
    EXPECT_EQ(objc_retainCount(yes), UINTPTR_MAX);
}

TEST(Numbers, ValuesOfOtherKindsConvertToZero) {
    objc::AutoreleasePool pool;
    // "new" returns an object the caller owns, so it is handed to the pool; the null entry shows
    // that the helpers accept no object at all.
    for (id other : {static_cast<id>(nullptr), ns::array({ns::number(1)}), ns::dictionary(),
                     objc_autorelease(objc::send<id>(objc::cls("NSObject"), "new"))}) {
        EXPECT_FALSE(ns::boolValue(other));
        EXPECT_EQ(ns::integerValue(other), 0);
        EXPECT_EQ(ns::doubleValue(other), 0.0);
        EXPECT_FALSE(ns::isNumber(other));
    }
    EXPECT_EQ(ns::integerValue(str(" 12")), 12);  // strings convert as NSString does
    // Using a helper on the wrong kind of container gives null or an empty list, so callers can
    // chain lookups without checking kinds first.
    EXPECT_EQ(ns::get(ns::array({}), "key"), nullptr);
    EXPECT_EQ(ns::at(ns::dictionary(), 0), nullptr);
    EXPECT_TRUE(ns::items(str("not an array")).empty());
}

TEST(Numbers, ClassMessagesMakeTheRightKinds) {
    expectNoLeaks([] {
        id n = objc::cls("NSNumber");
        EXPECT_EQ(ns::describe(send<id>(n, "numberWithInteger:", 7L)), "7");
        EXPECT_EQ(ns::describe(send<id>(n, "numberWithInt:", -3)), "-3");
        EXPECT_EQ(ns::describe(send<id>(n, "numberWithDouble:", 2.5)), "2.5");
        EXPECT_EQ(send<int>(send<id>(n, "numberWithLongLong:", 12L), "intValue"), 12);
        EXPECT_FLOAT_EQ(send<float>(ns::number(0.25), "floatValue"), 0.25f);
        id copy = send<id>(ns::number(std::int64_t{9}), "copy");
        EXPECT_EQ(ns::integerValue(copy), 9);
        // "copy" returns an owned reference that the pool does not release; without this the live
        // count would not return to its starting value.
        objc_release(copy);
    });
}

}  // namespace
