// The root class's messages.
#include "runtime_fixture.h"

namespace {

using objc::send;

class RootClass : public rt::RuntimeTest {};

// The count starts at 0 in each new instance, so a value of 1 means that init ran exactly once for
// it.
struct Initialised : NSObject {
    int initCalls = 0;
};

TEST_F(RootClass, CreationGoesThroughAllocAndInit) {
    // The class is static because the lambda must capture nothing to become a plain function
    // pointer through the unary plus, yet it still has to name cls.
    static Class cls = objc::ClassBuilder<Initialised>("RTInitialised", "NSObject")
                           .method("init", +[](Initialised* self, SEL) -> id {
                               // The search starts above cls, the class that owns this method.
                               // Starting from the receiver's own class would find this same init
                               // again and recurse.
                               id me = objc::sendSuper<id>(self, cls, "init");
                               ++objc::storage<Initialised>(me)->initCalls;
                               return me;
                           })
                           .registerClass();
    // The baseline is taken after registration, so the +2 below is just the two instances. Both
    // arrive with one reference, and one release each brings the count back.
    std::int64_t live = objc_liveObjectCount();
    id viaNew = send<id>(objc::asId(cls), "new");
    id viaAlloc = send<id>(send<id>(objc::asId(cls), "alloc"), "init");
    EXPECT_EQ(objc_liveObjectCount(), live + 2);
    EXPECT_EQ(objc::storage<Initialised>(viaNew)->initCalls, 1);
    EXPECT_EQ(objc::storage<Initialised>(viaAlloc)->initCalls, 1);
    EXPECT_EQ(objc_retainCount(viaNew), 1u) << "new is +1";
    send(viaNew, "release");
    send(viaAlloc, "release");
    EXPECT_EQ(objc_liveObjectCount(), live);
}

TEST_F(RootClass, IdentityAndIntrospection) {
    Class base = objc::ClassBuilder<NSObject>(rt::uniqueName("Kind").c_str(), "NSObject").registerClass();
    Class sub = objc::ClassBuilder<NSObject>(rt::uniqueName("SubKind").c_str(), base).registerClass();
    Class other = objc::ClassBuilder<NSObject>(rt::uniqueName("OtherKind").c_str(), "NSObject").registerClass();
    objc::Strong<> a = objc::adopt(send<id>(objc::asId(sub), "new"));
    objc::Strong<> b = objc::adopt(send<id>(objc::asId(sub), "new"));
    Class root = objc_getClass("NSObject");

    struct Case {
        const char* selector;
        Class argument;
        bool expected;
    } classQuestions[] = {
        {"isKindOfClass:", sub, true},    {"isKindOfClass:", base, true},    {"isKindOfClass:", root, true},
        {"isKindOfClass:", other, false}, {"isMemberOfClass:", sub, true},   {"isMemberOfClass:", base, false},
        {"isKindOfClass:", nullptr, false},
    };
    for (const auto& c : classQuestions) {
        EXPECT_EQ(send<bool>(a, c.selector, c.argument), c.expected) << c.selector << " " << class_getName(c.argument);
    }
    EXPECT_EQ(send<Class>(a, "class"), sub);
    // Sent to a class, this message answers the class itself, not its metaclass.
    EXPECT_EQ(send<Class>(objc::asId(sub), "class"), sub);
    EXPECT_EQ(send<Class>(a, "superclass"), base);
    EXPECT_EQ(send<id>(a, "self"), a.get());
    EXPECT_TRUE(send<bool>(a, "isEqual:", a.get()));
    EXPECT_FALSE(send<bool>(a, "isEqual:", b.get()));
    EXPECT_FALSE(send<bool>(a, "isEqual:", nullptr));
    // The hash must stay the same for one object, and here it also tells two live objects apart,
    // in line with isEqual: going by identity.
    EXPECT_EQ(send<NSUInteger>(a, "hash"), send<NSUInteger>(a, "hash"));
    EXPECT_NE(send<NSUInteger>(a, "hash"), send<NSUInteger>(b, "hash"));
    EXPECT_TRUE(send<bool>(a, "respondsToSelector:", objc::sel("isEqual:")));
    EXPECT_FALSE(send<bool>(a, "respondsToSelector:", objc::sel("alloc"))) << "alloc is a class method";
    EXPECT_FALSE(send<bool>(a, "isProxy"));
    EXPECT_EQ(send<id>(a, "performSelector:", objc::sel("self")), a.get());
}

TEST_F(RootClass, RetainReleaseAndAutoreleaseMessages) {
    std::string log;
    // The references run 1 from new, 2 after retain, 1 after release. The autorelease then hands
    // that last one to the pool, so nothing is released here by hand.
    id object = rt::makeWitness(&log, "w");
    EXPECT_EQ(send<id>(object, "retain"), object);
    EXPECT_EQ(send<NSUInteger>(object, "retainCount"), 2u);
    send(object, "release");
    {
        // This inner pool drains at the closing brace, so the dealloc can be checked inside the
        // test; the fixture's own pool drains only in TearDown. The log stays empty until then.
        objc::AutoreleasePool pool;
        EXPECT_EQ(send<id>(object, "autorelease"), object);
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(log, "w dealloc;");
    objc::Strong<> plain = objc::adopt(objc::make("NSObject"));
    EXPECT_THROW(send<id>(plain, "copy"), objc::Exception) << "NSObject has no copyWithZone:";
}

}  // namespace
