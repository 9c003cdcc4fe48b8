/*
 * Exercises arrays, dictionaries and key-value coding by sending selectors by name and reading the
 * answers back through the ns:: helpers. The template argument of send gives the type the answer
 * is read as, so it has to match what the method returns. Bodies run either under expectNoLeaks or
 * with an AutoreleasePool of their own. What they obtain with copy, mutableCopy or new is owned by
 * the test and must be released or autoreleased before the body ends.
 */
#include "FoundationTest.h"

using objc::send;

namespace {

// Appends in list order, so the position of a text in the braces is its index in the array.
// Callers never release the result, even under expectNoLeaks, so they need a pool around them.
id mutableArrayOf(std::initializer_list<const char*> texts) {
    id array = ns::mutableArray();
    for (const char* t : texts) send(array, "addObject:", str(t));
    return array;
}

// Flattens each element to its description, so whole collections compare with one EXPECT_EQ.
// Numbers become text as well: a boxed true reads as "1". Identity is lost, so tests that care
// about it compare pointers instead.
std::vector<std::string> texts(id array) {
    std::vector<std::string> out;
    for (id item : ns::items(array)) out.push_back(ns::describe(item));
    return out;
}

TEST(Arrays, SearchesCompareByContentAndMissAtNSNotFound) {
    expectNoLeaks([] {
        id apps = ns::array({str("com.atebits.Tweetie2"), str("com.spotify.client")});
        id probe = str("com.spotify.client");  // a different object with the same text
        EXPECT_EQ(send<NSUInteger>(apps, "indexOfObject:", probe), 1u);
        EXPECT_TRUE(send<bool>(apps, "containsObject:", probe));
        // The number is written out (2^63 - 1) to pin the value itself, so a changed NSNotFound
        // constant could not slip through; the later checks use the name.
        EXPECT_EQ(send<NSUInteger>(apps, "indexOfObject:", str("com.reddit.Reddit")), 9223372036854775807ul);
        // The identical search compares pointers: probe has the text of element 1 but is another
        // object, so it misses, while the pointer handed out by ns::at is found at 1.
        EXPECT_EQ(send<NSUInteger>(apps, "indexOfObjectIdenticalTo:", probe), static_cast<NSUInteger>(NSNotFound));
        EXPECT_EQ(send<NSUInteger>(apps, "indexOfObjectIdenticalTo:", ns::at(apps, 1)), 1u);
        EXPECT_EQ(send<NSUInteger>(ns::array({}), "indexOfObject:", probe), static_cast<NSUInteger>(NSNotFound));
        // Searching for nil is an ordinary miss and does not raise, unlike adding nil.
        EXPECT_EQ(send<NSUInteger>(apps, "indexOfObject:", static_cast<id>(nullptr)), static_cast<NSUInteger>(NSNotFound));
    });
}

TEST(Arrays, IndexesPastTheEndRaiseRangeErrors) {
    objc::AutoreleasePool pool;
    id array = mutableArrayOf({"a", "b"});
    // With two elements, 2 is the first index that reading or removing must refuse. Inserting at 2
    // would be a valid append, so the insert case starts at 3.
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"objectAtIndex:", [&] { send<id>(array, "objectAtIndex:", NSUInteger(2)); }},
        {"objectAtIndexedSubscript:", [&] { send<id>(array, "objectAtIndexedSubscript:", NSUInteger(99)); }},
        {"removeObjectAtIndex:", [&] { send(array, "removeObjectAtIndex:", NSUInteger(2)); }},
        {"insertObject:atIndex:", [&] { send(array, "insertObject:atIndex:", str("x"), NSUInteger(3)); }},
        {"empty objectAtIndex:", [&] { send<id>(ns::array({}), "objectAtIndex:", NSUInteger(0)); }},
    };
    for (auto& c : cases) {
        try {
            // A call that returns normally reaches the ADD_FAILURE, so a silent no-op fails the
            // test just as a wrong exception name does.
            c.call();
            ADD_FAILURE() << c.what << " did not raise";
        } catch (const objc::Exception& e) {
            EXPECT_EQ(e.name(), "NSRangeException") << c.what;
        }
    }
    // The refused removal and insertion must have left the array as it was: the bounds check comes
    // before any change.
    EXPECT_EQ(texts(array), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(send(array, "addObject:", static_cast<id>(nullptr)), objc::Exception);
}

TEST(Arrays, MutationAndCopies) {
    expectNoLeaks([] {
        id array = mutableArrayOf({"a", "b", "a", "c"});
        send(array, "removeObject:", str("a"));  // every equal element goes
        EXPECT_EQ(texts(array), (std::vector<std::string>{"b", "c"}));
        send(array, "insertObject:atIndex:", str("first"), NSUInteger(0));
        // After the insert at 0 the array holds three elements, so index 3 equals the count and
        // appends.
        send(array, "insertObject:atIndex:", str("last"), NSUInteger(3));
        EXPECT_EQ(texts(array), (std::vector<std::string>{"first", "b", "c", "last"}));

        // The copy is owned by the caller; autoreleasing it balances the count for expectNoLeaks.
        // The source is then emptied to show that the snapshot shares no storage that changes with
        // it.
        id snapshot = objc_autorelease(send<id>(array, "copy"));
        // Makes a new array of 4 + 1 = 5 elements and leaves the snapshot at four, which the
        // checks below confirm.
        id longer = send<id>(snapshot, "arrayByAddingObject:", str("more"));
        send(array, "removeObjectAtIndex:", NSUInteger(0));
        send(array, "removeAllObjects");
        EXPECT_EQ(send<NSUInteger>(array, "count"), 0u);
        EXPECT_EQ(texts(snapshot), (std::vector<std::string>{"first", "b", "c", "last"}));
        EXPECT_EQ(send<NSUInteger>(longer, "count"), 5u);
        EXPECT_EQ(ns::text(send<id>(longer, "lastObject")), "more");
        EXPECT_EQ(ns::text(send<id>(snapshot, "firstObject")), "first");
        EXPECT_EQ(send<id>(array, "firstObject"), nullptr);

        // Although the same pointer comes back, copy still hands over a reference, so the release
        // below is required.
        id again = send<id>(snapshot, "copy");
        EXPECT_EQ(again, snapshot);  // immutable: its own copy
        objc_release(again);
        EXPECT_TRUE(send<bool>(snapshot, "isEqual:", ns::array({str("first"), str("b"), str("c"), str("last")})));
        EXPECT_FALSE(send<bool>(snapshot, "isEqual:", ns::array({str("first")})));
    });
}

TEST(Dictionaries, KeysKeepTheirFirstInsertionOrder) {
    expectNoLeaks([] {
        id d = ns::dictionary();
        for (const char* key : {"enabled", "hapticFeedbackStrength", "blacklistedApps", "alreadyMigratedToAltList"}) {
            send(d, "setObject:forKey:", ns::number(true), str(key));
        }
        send(d, "setObject:forKey:", ns::number(std::int64_t{2}), str("hapticFeedbackStrength"));  // overwrite keeps place
        // Removal gives up the key's place: the order is now hapticFeedbackStrength,
        // blacklistedApps, alreadyMigratedToAltList, and setting "enabled" again appends it as the
        // fourth.
        send(d, "removeObjectForKey:", str("enabled"));
        send(d, "setObject:forKey:", ns::number(false), str("enabled"));  // re-added: goes last
        EXPECT_EQ(texts(send<id>(d, "allKeys")),
                  (std::vector<std::string>{"hapticFeedbackStrength", "blacklistedApps", "alreadyMigratedToAltList", "enabled"}));
        // Values come in the order of allKeys: the overwritten 2, two untouched trues as 1, and
        // the re-added false as 0.
        EXPECT_EQ(texts(send<id>(d, "allValues")), (std::vector<std::string>{"2", "1", "1", "0"}));
        EXPECT_EQ(send<NSUInteger>(d, "count"), 4u);
    });
}

TEST(Dictionaries, KeysCompareByContentAndAreCopied) {
    expectNoLeaks([] {
        id d = ns::dictionary();
        id key = objc_autorelease(send<id>(str("com.apple.Maps"), "mutableCopy"));
        send(d, "setObject:forKey:", str("YES"), key);
        send(key, "appendString:", str(".changed"));  // the stored key is a copy: unaffected
        EXPECT_EQ(ns::text(send<id>(d, "objectForKey:", str("com.apple.Maps"))), "YES");
        // The caller's key now reads "com.apple.Maps.changed", which was never stored, so the
        // lookup gives nil.
        EXPECT_EQ(send<id>(d, "objectForKey:", key), nullptr);
        EXPECT_EQ(ns::text(send<id>(d, "objectForKeyedSubscript:", str("com.apple.Maps"))), "YES");

        send(d, "setObject:forKeyedSubscript:", static_cast<id>(nullptr), str("com.apple.Maps"));  // nil removes
        EXPECT_EQ(send<NSUInteger>(d, "count"), 0u);
        // Only the subscript form takes nil as a removal; setObject:forKey: raises for it.
        EXPECT_THROW(send(d, "setObject:forKey:", static_cast<id>(nullptr), str("k")), objc::Exception);

        id a = ns::dictionary(), b = ns::dictionary();
        ns::set(a, "x", ns::number(1));
        ns::set(a, "y", str("two"));
        ns::set(b, "y", str("two"));
        ns::set(b, "x", ns::number(true));  // equal by value, in another order
        EXPECT_TRUE(send<bool>(a, "isEqual:", b));
        ns::set(b, "x", ns::number(2));
        EXPECT_FALSE(send<bool>(a, "isEqual:", b));
        // In the same order, as two versions of one file list them.
        id same = ns::dictionary(), otherValue = ns::dictionary(), otherKey = ns::dictionary();
        // All three start with the same first entry as a, so the comparison has to get to the
        // second: otherValue differs there in the value alone, otherKey in the key alone.
        for (id d2 : {same, otherValue, otherKey}) ns::set(d2, "x", ns::number(1));
        ns::set(same, "y", str("two"));
        ns::set(otherValue, "y", str("three"));
        ns::set(otherKey, "z", str("two"));
        EXPECT_TRUE(send<bool>(a, "isEqual:", same));
        EXPECT_FALSE(send<bool>(a, "isEqual:", otherValue));
        EXPECT_FALSE(send<bool>(a, "isEqual:", otherKey));
        EXPECT_EQ(ns::integerValue(send<id>(a, "valueForKey:", str("x"))), 1);
    });
}

TEST(Dictionaries, DescriptionIsPlistStyle) {
    objc::AutoreleasePool pool;
    id d = ns::dictionary();
    ns::set(d, "name", str("x y"));
    ns::set(d, "n", ns::number(1));
    ns::set(d, "list", ns::array({str("a"), str("b")}));
    // Entries end in a semicolon, while array elements are separated by commas with none after the
    // last. Each level indents by four spaces, and "x y" is quoted because of its space while
    // plain words stay bare.
    EXPECT_EQ(ns::describe(d), "{\n    name = \"x y\";\n    n = 1;\n    list = (\n        a,\n        b\n    );\n}");
    EXPECT_EQ(ns::describe(ns::dictionary()), "{\n}");
}

TEST(Dictionaries, CopiesFollowMutability) {
    expectNoLeaks([] {
        id d = ns::dictionary();
        ns::set(d, "k", str("v"));
        id frozen = objc_autorelease(send<id>(d, "copy"));
        ns::set(d, "k", str("changed"));
        EXPECT_EQ(ns::text(ns::get(frozen, "k")), "v");
        // The copy of a mutable dictionary has no setter at all, so code can tell the two kinds
        // apart by asking, without provoking an exception.
        EXPECT_FALSE(send<bool>(frozen, "respondsToSelector:", objc::sel("setObject:forKey:")));
        id same = send<id>(frozen, "copy");
        EXPECT_EQ(same, frozen);
        objc_release(same);
        id thawed = objc_autorelease(send<id>(frozen, "mutableCopy"));
        send(thawed, "setObject:forKey:", str("w"), str("other"));
        EXPECT_EQ(ns::count(thawed), 2u);
        EXPECT_EQ(ns::count(frozen), 1u);
    });
}

// A class with scalar and object getters and setters, as UIKit's classes have.
struct KVCProbe : NSObject {
    // These defaults are what the test reads first, so changing 7, true or 0.25 here means
    // changing the expectations too.
    long level = 7;
    bool enabled = true;
    double ratio = 0.25;
    objc::Strong<> title;
};

// Each function takes the receiver and the selector first, as Objective-C method implementations
// do. The getters return long, bool, double and id, so valueForKey: meets a different type to box
// in each.
long probeLevel(KVCProbe* self, SEL) { return self->level; }
void probeSetLevel(KVCProbe* self, SEL, long v) { self->level = v; }
bool probeEnabled(KVCProbe* self, SEL) { return self->enabled; }
void probeSetEnabled(KVCProbe* self, SEL, bool v) { self->enabled = v; }
double probeRatio(KVCProbe* self, SEL) { return self->ratio; }
id probeTitle(KVCProbe* self, SEL) { return self->title; }
void probeSetTitle(KVCProbe* self, SEL, id v) { self->title.reset(v); }
long probeFeedback(KVCProbe*, SEL) { return 2; }

// Registers the class once, on the first call, and returns the same one afterwards; a runtime
// class name can be registered only once, and more than one test needs it. The getter for
// "enabled" is registered only as isEnabled, and _feedbackSupportLevel keeps its underscore, so
// key lookup must cope with both.
Class probeClass() {
    static Class cls = [] {
        return objc::ClassBuilder<KVCProbe>("KVCProbe", "NSObject")
            .method("level", probeLevel)
            .method("setLevel:", probeSetLevel)
            .method("isEnabled", probeEnabled)
            .method("setEnabled:", probeSetEnabled)
            .method("ratio", probeRatio)
            .method("title", probeTitle)
            .method("setTitle:", probeSetTitle)
            .method("_feedbackSupportLevel", probeFeedback)
            .registerClass();
    }();
    return cls;
}

TEST(ObjectAdditions, ValueForKeyBoxesByTheGettersEncoding) {
    // Built before expectNoLeaks starts, so that registering the class is not part of the body
    // being checked.
    Class cls = probeClass();
    expectNoLeaks([cls] {
        id probe = objc_autorelease(send<id>(objc::asId(cls), "new"));
        EXPECT_EQ(ns::describe(send<id>(probe, "valueForKey:", str("level"))), "7");
        EXPECT_TRUE(ns::boolValue(send<id>(probe, "valueForKey:", str("enabled"))));  // through isEnabled
        EXPECT_DOUBLE_EQ(ns::doubleValue(send<id>(probe, "valueForKey:", str("ratio"))), 0.25);
        EXPECT_EQ(send<long>(send<id>(probe, "valueForKey:", str("_feedbackSupportLevel")), "integerValue"), 2);

        // Here the boxed number has to be unboxed to the setter's own type, long for level and
        // bool for enabled. The plain getters below read the result without going through
        // key-value coding.
        send(probe, "setValue:forKey:", ns::number(std::int64_t{3}), str("level"));
        send(probe, "setValue:forKey:", ns::number(false), str("enabled"));
        send(probe, "setValue:forKey:", str("Groceries"), str("title"));
        EXPECT_EQ(send<long>(probe, "level"), 3);
        EXPECT_FALSE(send<bool>(probe, "isEnabled"));
        EXPECT_EQ(ns::text(send<id>(probe, "valueForKey:", str("title"))), "Groceries");
        // Nil is a valid value for an object key and clears the title.
        send(probe, "setValue:forKey:", static_cast<id>(nullptr), str("title"));
    });
}

TEST(ObjectAdditions, UnknownKeysAndDescriptions) {
    Class cls = probeClass();
    objc::AutoreleasePool pool;
    id probe = objc_autorelease(send<id>(objc::asId(cls), "new"));
    // The probe has no getter or setter for "missing", so reading and writing must both raise; the
    // message of the read must also name the key.
    try {
        send<id>(probe, "valueForKey:", str("missing"));
        ADD_FAILURE() << "no exception";
    } catch (const objc::Exception& e) {
        EXPECT_EQ(e.name(), "NSUnknownKeyException");
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    try {
        send(probe, "setValue:forKey:", ns::number(1), str("missing"));
        ADD_FAILURE() << "no exception";
    } catch (const objc::Exception& e) {
        EXPECT_EQ(e.name(), "NSUnknownKeyException");
    }
    // An object without a description of its own shows its class name and address, so the expected
    // text is built from the same pointer.
    EXPECT_EQ(ns::describe(probe), ns::formatText("<KVCProbe: %p>", static_cast<void*>(probe)));
    EXPECT_EQ(ns::describe(objc::asId(cls)), "KVCProbe");
    EXPECT_EQ(ns::describe(send<id>(probe, "debugDescription")), ns::describe(probe));
    EXPECT_EQ(ns::describe(nullptr), "(null)");
    EXPECT_EQ(NSClassFromString(str("NSMutableArray")), objc_getClass("NSMutableArray"));
    EXPECT_EQ(NSClassFromString(str("NoSuchClass")), nullptr);
    EXPECT_EQ(ns::text(NSStringFromClass(cls)), "KVCProbe");
}

}  // namespace
