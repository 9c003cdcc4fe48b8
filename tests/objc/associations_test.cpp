// Associated objects: policies, replacement, removal, the holder's death.
#include <vector>

#include "runtime_fixture.h"

namespace {

using rt::makeWitness;

char keyA;
char keyB;

class Associations : public rt::RuntimeTest {
protected:
    void SetUp() override {
        rt::RuntimeTest::SetUp();
        holder = objc::adopt(objc::make("NSObject"));
    }
    void TearDown() override {
        holder = nullptr;
        rt::RuntimeTest::TearDown();
    }
    objc::Strong<> holder;
    std::string log;
};

TEST_F(Associations, RetainPoliciesTakeAShareAndAssignDoesNot) {
    struct Case {
        objc_AssociationPolicy policy;
        std::uintptr_t countWhileHeld;
    } cases[] = {{OBJC_ASSOCIATION_ASSIGN, 1}, {OBJC_ASSOCIATION_RETAIN_NONATOMIC, 2}, {OBJC_ASSOCIATION_RETAIN, 2}};
    for (const auto& c : cases) {
        objc::Strong<> value = objc::adopt(makeWitness(&log, "v"));
        objc_setAssociatedObject(holder, &keyA, value, c.policy);
        EXPECT_EQ(objc_getAssociatedObject(holder, &keyA), value.get());
        EXPECT_EQ(objc_retainCount(value), c.countWhileHeld) << c.policy;
        objc_setAssociatedObject(holder, &keyA, nil, c.policy);
        EXPECT_EQ(objc_retainCount(value), 1u) << c.policy;
    }
    EXPECT_EQ(log, "v dealloc;v dealloc;v dealloc;");
}

TEST_F(Associations, ASecondValueReleasesTheFirstAndNilRemoves) {
    id first = makeWitness(&log, "first");
    objc_setAssociatedObject(holder, &keyA, first, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_release(first);
    id second = makeWitness(&log, "second");
    objc_setAssociatedObject(holder, &keyA, second, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_release(second);
    EXPECT_EQ(log, "first dealloc;");
    EXPECT_EQ(objc_getAssociatedObject(holder, &keyA), second);

    objc_setAssociatedObject(holder, &keyA, second, OBJC_ASSOCIATION_RETAIN_NONATOMIC);  // the same again
    EXPECT_EQ(log, "first dealloc;");
    objc_setAssociatedObject(holder, &keyA, nil, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(log, "first dealloc;second dealloc;");
    EXPECT_EQ(objc_getAssociatedObject(holder, &keyA), nil);
    objc_setAssociatedObject(holder, &keyA, nil, OBJC_ASSOCIATION_RETAIN_NONATOMIC);  // nothing there
}

TEST_F(Associations, KeysAreAddressesSoTwoKeysNeverMeet) {
    // Two keys with equal contents, and many keys so the table has to grow.
    static const char sameTextA[] = "key";
    static const char sameTextB[] = "key";
    id a = makeWitness(&log, "a");
    id b = makeWitness(&log, "b");
    objc_setAssociatedObject(holder, sameTextA, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(holder, sameTextB, b, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(objc_getAssociatedObject(holder, sameTextA), a);
    EXPECT_EQ(objc_getAssociatedObject(holder, sameTextB), b);

    static char many[20];
    for (char& key : many) objc_setAssociatedObject(holder, &key, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    for (char& key : many) EXPECT_EQ(objc_getAssociatedObject(holder, &key), a);
    for (int i = 0; i < 20; i += 2) objc_setAssociatedObject(holder, &many[i], nil, OBJC_ASSOCIATION_ASSIGN);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(objc_getAssociatedObject(holder, &many[i]), i % 2 ? a : nil) << i;
    EXPECT_EQ(objc_getAssociatedObject(holder, sameTextB), b);
    EXPECT_EQ(objc_retainCount(a), 12u);

    // Another object holds nothing under the same keys.
    objc::Strong<> other = objc::adopt(objc::make("NSObject"));
    EXPECT_EQ(objc_getAssociatedObject(other, sameTextA), nil);
    EXPECT_EQ(objc_getAssociatedObject(nil, sameTextA), nil);
    objc_release(a);
    objc_release(b);
}

// Past the first few, entries are hashed; removals in a scattered order close
// the gaps they leave, so every key still present stays reachable, and keys
// given back can be stored again without the table losing count.
TEST_F(Associations, ManyKeysSurviveScatteredRemovalAndReuse) {
    static char keys[1000];
    constexpr int n = static_cast<int>(sizeof keys);
    id a = makeWitness(&log, "a");
    id b = makeWitness(&log, "b");
    for (char& key : keys) objc_setAssociatedObject(holder, &key, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(objc_retainCount(a), 1u + n);
    // Remove every key whose index is not a multiple of 3, walking with a stride
    // that visits them out of order (7 and 1000 share no factor).
    int removed = 0;
    for (int step = 0, i = 0; step < n; ++step, i = (i + 7) % n) {
        if (i % 3 == 0) continue;
        objc_setAssociatedObject(holder, &keys[i], nil, OBJC_ASSOCIATION_ASSIGN);
        ++removed;
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(objc_getAssociatedObject(holder, &keys[i]), i % 3 == 0 ? a : nil) << i;
    EXPECT_EQ(objc_retainCount(a), 1u + n - removed);
    // Stored again under another value; the kept ones replaced in place.
    for (int i = 0; i < n; ++i) objc_setAssociatedObject(holder, &keys[i], b, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    for (int i = 0; i < n; ++i) ASSERT_EQ(objc_getAssociatedObject(holder, &keys[i]), b) << i;
    EXPECT_EQ(objc_retainCount(a), 1u);
    EXPECT_EQ(objc_retainCount(b), 1u + n);
    static char absent;
    EXPECT_EQ(objc_getAssociatedObject(holder, &absent), nil);
    objc_release(a);
    EXPECT_EQ(log, "a dealloc;");
    holder = nullptr;  // the holder's death reaches the hashed entries too
    EXPECT_EQ(objc_retainCount(b), 1u);
    objc_release(b);
}

TEST_F(Associations, TheHoldersDeathReleasesWhatItHolds) {
    id value = makeWitness(&log, "held");
    id weak = makeWitness(&log, "assigned");
    objc_setAssociatedObject(holder, &keyA, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(holder, &keyB, weak, OBJC_ASSOCIATION_ASSIGN);
    objc_release(value);
    holder = nullptr;
    EXPECT_EQ(log, "held dealloc;");
    objc_release(weak);
}

TEST_F(Associations, RemoveAllReleasesEverything) {
    id a = makeWitness(&log, "a");
    id b = makeWitness(&log, "b");
    objc_setAssociatedObject(holder, &keyA, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(holder, &keyB, b, OBJC_ASSOCIATION_RETAIN);
    objc_release(a);
    objc_release(b);
    objc_removeAssociatedObjects(holder);
    EXPECT_EQ(log, "a dealloc;b dealloc;");
    EXPECT_EQ(objc_getAssociatedObject(holder, &keyA), nil);
    objc_setAssociatedObject(holder, &keyA, holder, OBJC_ASSOCIATION_ASSIGN);  // usable afterwards
    EXPECT_EQ(objc_getAssociatedObject(holder, &keyA), holder.get());
}

// A block is laid out as the block ABI lays it out, so the word where an
// ordinary object keeps its associations is the block's code. Associating
// with a block must leave it callable, and its last release must let go of
// what it holds: for a heap block, a second share of it, and a block in
// static storage (which is never freed, so it is emptied by hand).
int twice(void*, int x) { return 2 * x; }
Block_descriptor staticDescriptor{0, sizeof(Block_layout), nullptr, nullptr, nullptr};
Block_layout staticBlock{_NSConcreteGlobalBlock, BLOCK_IS_GLOBAL, 0,
                         reinterpret_cast<void (*)(void*, ...)>(reinterpret_cast<void (*)()>(&twice)), &staticDescriptor};

TEST_F(Associations, BlocksStayCallableAndReleaseWhatTheyHold) {
    static char keys[8];  // past the few that fit beside an ordinary object's header
    struct Case {
        const char* what;
        id (*make)();
        bool freedOnRelease;
    } cases[] = {
        {"heap block", [] { return objc::makeBlock([](int x) { return 2 * x; }); }, true},
        {"another share of a heap block",
         [] {
             id block = objc::makeBlock([](int x) { return 2 * x; });
             id copy = objc::send<id>(block, "copy");
             objc_release(block);
             return copy;
         },
         true},
        {"block in static storage", [] { return reinterpret_cast<id>(&staticBlock); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        id block = c.make();
        std::vector<id> values;
        for (char& key : keys) {
            id value = makeWitness(&log, "v");
            objc_setAssociatedObject(block, &key, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
            values.push_back(value);
            objc_release(value);
        }
        EXPECT_EQ(objc::invokeBlock<int>(block, 21), 42);
        for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(objc_getAssociatedObject(block, &keys[i]), values[i]);
        EXPECT_EQ(objc_getAssociatedObject(holder, &keys[0]), nil) << "an object's own associations are apart";
        objc_setAssociatedObject(block, &keys[0], nil, OBJC_ASSOCIATION_ASSIGN);
        EXPECT_EQ(log, "v dealloc;");
        EXPECT_EQ(objc_getAssociatedObject(block, &keys[0]), nil);
        EXPECT_EQ(objc::invokeBlock<int>(block, 5), 10);
        if (c.freedOnRelease) {
            objc_release(block);
        } else {
            objc_removeAssociatedObjects(block);
            EXPECT_EQ(objc_getAssociatedObject(block, &keys[1]), nil);
            EXPECT_EQ(objc::invokeBlock<int>(block, 4), 8);
        }
        EXPECT_EQ(log, "v dealloc;v dealloc;v dealloc;v dealloc;v dealloc;v dealloc;v dealloc;v dealloc;");
    }
}

struct Copyable : NSObject {
    static inline int copies = 0;
};

TEST_F(Associations, CopyPoliciesStoreACopy) {
    static Class cls = objc::ClassBuilder<Copyable>("RTCopyable", "NSObject")
                           .method("copyWithZone:", +[](id, SEL, void*) -> id {
                               ++Copyable::copies;
                               return objc::make("RTCopyable");
                           })
                           .registerClass();
    objc::Strong<> original = objc::adopt(objc::make("RTCopyable"));
    for (auto policy : {OBJC_ASSOCIATION_COPY_NONATOMIC, OBJC_ASSOCIATION_COPY}) {
        Copyable::copies = 0;
        objc_setAssociatedObject(holder, &keyA, original, policy);
        id stored = objc_getAssociatedObject(holder, &keyA);
        EXPECT_NE(stored, original.get());
        EXPECT_EQ(object_getClass(stored), cls);
        EXPECT_EQ(Copyable::copies, 1);
        EXPECT_EQ(objc_retainCount(original), 1u);
        EXPECT_EQ(objc_retainCount(stored), 1u) << "the copy's +1 is the association's share";
    }
}

}  // namespace
