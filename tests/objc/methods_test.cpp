// Adding, finding and replacing methods; the per-class cache.
#include <cstdlib>
#include <cstring>

#include "runtime_fixture.h"

namespace {

using objc::send;
using rt::uniqueName;

// Each function returns its own string, so the text that comes back from a send tells which
// implementation ran. They take only the receiver and the selector, which is what the encoding
// "*@:" describes: a C string returned, then an object and a selector.
const char* answerBase(id, SEL) { return "base"; }
const char* answerLeft(id, SEL) { return "left"; }
const char* answerOther(id, SEL) { return "other"; }

// Base with two subclasses, Left and Right, and Deep below Left.
class Methods : public rt::RuntimeTest {
protected:
    // The fixture's SetUp goes first so that the live count is taken and the pool is open before
    // anything is created. A superclass must be registered before a class is built on it, so Left
    // comes before Deep. The names are fresh for each test, so methods added by one test never
    // show up in another.
    void SetUp() override {
        rt::RuntimeTest::SetUp();
        base = objc::ClassBuilder<NSObject>(uniqueName("Base").c_str(), "NSObject").registerClass();
        left = objc::ClassBuilder<NSObject>(uniqueName("Left").c_str(), base).registerClass();
        right = objc::ClassBuilder<NSObject>(uniqueName("Right").c_str(), base).registerClass();
        deep = objc::ClassBuilder<NSObject>(uniqueName("Deep").c_str(), left).registerClass();
    }
    // The instances must go before the fixture's TearDown, which compares live objects with the
    // count from SetUp and would report those still held here.
    void TearDown() override {
        instances.clear();
        rt::RuntimeTest::TearDown();
    }
    // adopt takes over the +1 reference from class_createInstance and the vector keeps it until
    // TearDown, so callers get a borrowed pointer and must not release it.
    id instance(Class cls) {
        instances.push_back(objc::adopt(class_createInstance(cls, 0)));
        return instances.back();
    }
    // Every call makes a new instance, but lookups are cached per class, so it still meets
    // whatever an earlier send left in that class's cache. Returning std::string makes the
    // comparisons go by text, not by pointer.
    std::string answer(Class cls) { return send<const char*>(instance(cls), "answer"); }

    Class base{}, left{}, right{}, deep{};
    std::vector<objc::Strong<>> instances;
};

TEST_F(Methods, AddMethodAddsOnlyWhereTheClassHasNoneOfItsOwn) {
    SEL answer_ = objc::sel("answer");
    EXPECT_TRUE(class_addMethod(base, answer_, reinterpret_cast<IMP>(answerBase), "*@:"));
    EXPECT_FALSE(class_addMethod(base, answer_, reinterpret_cast<IMP>(answerOther), "*@:")) << "own method kept";
    EXPECT_EQ(answer(base), "base");

    // Inherited: Left gets its own, which Deep inherits; Base and Right keep Base's.
    EXPECT_TRUE(class_addMethod(left, answer_, reinterpret_cast<IMP>(answerLeft), "*@:"));
    struct Case {
        Class* cls;
        const char* expected;
    } cases[] = {{&base, "base"}, {&left, "left"}, {&right, "base"}, {&deep, "left"}};
    for (const auto& c : cases) EXPECT_EQ(answer(*c.cls), c.expected) << class_getName(*c.cls);

    // A null class, selector or implementation is refused. Right still has no method of its own
    // here, so the last refusal can only come from the null implementation.
    EXPECT_FALSE(class_addMethod(nullptr, answer_, reinterpret_cast<IMP>(answerBase), "*@:"));
    EXPECT_FALSE(class_addMethod(base, nullptr, reinterpret_cast<IMP>(answerBase), "*@:"));
    EXPECT_FALSE(class_addMethod(right, answer_, nullptr, "*@:"));
}

TEST_F(Methods, CacheFilledBeforeASuperclassGainsAMethodSeesIt) {
    SEL answer_ = objc::sel("answer");
    id d = instance(deep);
    EXPECT_FALSE(objc::respondsTo(d, "answer"));  // cached as unimplemented
    EXPECT_THROW(send<const char*>(d, answer_), objc::Exception);
    // Base is two levels above Deep, so adding here must also drop the negative entry held by
    // Deep; clearing Base's cache alone would leave the selector unanswered.
    class_addMethod(base, answer_, reinterpret_cast<IMP>(answerBase), "*@:");
    EXPECT_EQ(answer(deep), "base");
    class_addMethod(left, answer_, reinterpret_cast<IMP>(answerLeft), "*@:");  // now cached from Base
    EXPECT_EQ(send<const char*>(d, answer_), std::string("left"));
}

TEST_F(Methods, SetImplementationTakesEffectOnACachedSelector) {
    SEL answer_ = objc::sel("answer");
    class_addMethod(base, answer_, reinterpret_cast<IMP>(answerBase), "*@:");
    EXPECT_EQ(answer(deep), "base");  // cached in Deep
    // The handle belongs to Base's own method. The next call names no class, so the entry cached
    // in Deep has to be made stale from the method alone.
    Method m = class_getInstanceMethod(base, answer_);
    EXPECT_EQ(method_setImplementation(m, reinterpret_cast<IMP>(answerOther)), reinterpret_cast<IMP>(answerBase));
    EXPECT_EQ(answer(deep), "other");
    EXPECT_EQ(method_getImplementation(m), reinterpret_cast<IMP>(answerOther));

    EXPECT_EQ(class_replaceMethod(base, answer_, reinterpret_cast<IMP>(answerBase), "*@:"),
              reinterpret_cast<IMP>(answerOther));
    EXPECT_EQ(answer(deep), "base");
    // Null means there was no implementation of Right's own to hand back. The method lands on
    // Right only, so Base still answers "base" below.
    EXPECT_EQ(class_replaceMethod(right, answer_, reinterpret_cast<IMP>(answerOther), "*@:"), nullptr)
        << "replacing an inherited method adds one";
    EXPECT_EQ(answer(right), "other");
    EXPECT_EQ(answer(base), "base");
}

TEST_F(Methods, ExchangeSwapsImplementations) {
    class_addMethod(base, objc::sel("answer"), reinterpret_cast<IMP>(answerBase), "*@:");
    class_addMethod(base, objc::sel("other"), reinterpret_cast<IMP>(answerOther), "*@:");
    // The selectors stay where they are and only the implementations trade places. Left owns
    // neither method, so its answers show that the swap is seen through inheritance.
    method_exchangeImplementations(class_getInstanceMethod(base, objc::sel("answer")),
                                   class_getInstanceMethod(base, objc::sel("other")));
    EXPECT_EQ(answer(left), "other");
    EXPECT_STREQ(send<const char*>(instance(left), "other"), "base");
}

TEST_F(Methods, IntrospectionOfOwnAndInheritedMethods) {
    SEL answer_ = objc::sel("answer");
    class_addMethod(base, answer_, reinterpret_cast<IMP>(answerBase), "*16@0:8");
    Method m = class_getInstanceMethod(deep, answer_);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(method_getName(m), answer_);
    // The frame size and argument offsets are dropped from the encoding: "*16@0:8" was passed in
    // and "*@:" comes back.
    EXPECT_STREQ(method_getTypeEncoding(m), "*@:");
    EXPECT_TRUE(class_respondsToSelector(deep, answer_));
    EXPECT_FALSE(class_respondsToSelector(deep, objc::sel("nothing")));
    EXPECT_EQ(class_getMethodImplementation(deep, answer_), reinterpret_cast<IMP>(answerBase));
    // An unknown selector yields a non-null entry point, so this result cannot tell whether a
    // method exists; class_respondsToSelector can.
    EXPECT_NE(class_getMethodImplementation(deep, objc::sel("nothing")), nullptr) << "forwarding, as on iOS";
    EXPECT_EQ(class_getInstanceMethod(nullptr, answer_), nullptr);
    // A class method is an instance method of the metaclass, which object_getClass gives for a
    // class object. Deep inherits alloc from the root, so both lookups end at the same Method.
    EXPECT_EQ(class_getClassMethod(deep, objc::sel("alloc")),
              class_getInstanceMethod(object_getClass(objc::asId(objc_getClass("NSObject"))), objc::sel("alloc")));

    // The odd starting value shows that the count is written even when the returned list is null.
    unsigned count = 99;
    EXPECT_EQ(class_copyMethodList(deep, &count), nullptr) << "Deep has no methods of its own";
    EXPECT_EQ(count, 0u);
    class_addMethod(base, objc::sel("other"), reinterpret_cast<IMP>(answerOther), "*@:");
    // The list holds own methods in the order they were added, with a null after the last: two
    // entries, then list[2]. The caller frees the array.
    Method* list = class_copyMethodList(base, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(method_getName(list[0]), answer_);
    EXPECT_EQ(method_getName(list[1]), objc::sel("other"));
    EXPECT_EQ(list[2], nullptr);
    std::free(list);
}

TEST_F(Methods, TypeEncodingPassedInAScratchBufferIsCopied) {
    char scratch[16];
    std::strcpy(scratch, "*@:");
    class_addMethod(base, objc::sel("answer"), reinterpret_cast<IMP>(answerBase), scratch);
    // This also overwrites the terminator after "*@:", so a runtime that had kept the pointer
    // would now give back a run of x's.
    std::memset(scratch, 'x', sizeof scratch - 1);
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(base, objc::sel("answer"))), "*@:");
    EXPECT_EQ(answer(base), "base");
}

TEST(Selectors, AreInternedByName) {
    // The name is built at run time so that it sits in a writable buffer, apart from the literal
    // used below. Equal selectors then prove that names are matched by content and not by address.
    std::string name = "some:" + std::string("selector:");
    SEL a = sel_registerName(name.c_str());
    name[0] = 'S';  // the runtime kept its own copy
    EXPECT_EQ(sel_registerName("some:selector:"), a);
    // The same buffer, now holding another name, is another selector.
    EXPECT_STREQ(sel_getName(sel_registerName(name.c_str())), "Some:selector:");
    EXPECT_EQ(sel_getUid("some:selector:"), a);
    EXPECT_TRUE(sel_isEqual(a, objc::sel("some:selector:")));
    EXPECT_NE(sel_registerName("Some:selector:"), a);
    EXPECT_STREQ(sel_getName(a), "some:selector:");
    EXPECT_EQ(sel_registerName(nullptr), nullptr);
}

}  // namespace
