// The class table, metaclasses and class messages.
#include "runtime_fixture.h"

namespace {

using objc::send;
using rt::uniqueName;

class Classes : public rt::RuntimeTest {};

// A class pair has two stages. Allocation reserves the name, so a second allocation fails, but
// lookups by name return null until objc_registerClassPair publishes the class.
TEST_F(Classes, AllocatedPairIsFoundByNameOnlyOnceRegistered) {
    std::string name = uniqueName("Pending");
    Class root = objc_getClass("NSObject");
    Class cls = objc_allocateClassPair(root, name.c_str(), 0);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(objc_getClass(name.c_str()), nullptr);
    EXPECT_EQ(objc_allocateClassPair(root, name.c_str(), 0), nullptr) << "a pending name is taken";

    objc_registerClassPair(cls);
    EXPECT_EQ(objc_getClass(name.c_str()), cls);
    EXPECT_EQ(objc_lookUpClass(name.c_str()), cls);
    EXPECT_EQ(objc_allocateClassPair(root, name.c_str(), 0), nullptr) << "a registered name is taken";
    EXPECT_STREQ(class_getName(cls), name.c_str());
    EXPECT_EQ(class_getSuperclass(cls), root);

    // Unknown, null and empty names are answered with null rather than an exception, while
    // class_getName gives the text nil for a null class.
    EXPECT_EQ(objc_getClass("NoSuchClassAnywhere"), nullptr);
    EXPECT_EQ(objc_getClass(nullptr), nullptr);
    EXPECT_EQ(objc_allocateClassPair(root, "", 0), nullptr);
    EXPECT_STREQ(class_getName(nullptr), "nil");
}

TEST_F(Classes, MetaclassChainEndsAtTheRoot) {
    Class root = objc_getClass("NSObject");
    Class rootMeta = object_getClass(objc::asId(root));
    Class base = objc::ClassBuilder<NSObject>(uniqueName("Base").c_str(), "NSObject").registerClass();
    Class derived = objc::ClassBuilder<NSObject>(uniqueName("Derived").c_str(), base).registerClass();
    Class derivedMeta = object_getClass(objc::asId(derived));

    EXPECT_TRUE(class_isMetaClass(derivedMeta));
    EXPECT_FALSE(class_isMetaClass(derived));
    // Metaclasses inherit in parallel with their classes: derived's metaclass leads to base's,
    // that one to the root's, and the root's metaclass to the root class itself.
    EXPECT_EQ(class_getSuperclass(derivedMeta), object_getClass(objc::asId(base)));
    EXPECT_EQ(class_getSuperclass(object_getClass(objc::asId(base))), rootMeta);
    EXPECT_EQ(class_getSuperclass(rootMeta), root) << "class objects inherit the root's instance methods";
    // The class of a metaclass is the root metaclass, however deep the class lies; the root
    // metaclass is its own class, which closes the loop.
    EXPECT_EQ(object_getClass(objc::asId(derivedMeta)), rootMeta);
    EXPECT_EQ(object_getClass(objc::asId(rootMeta)), rootMeta);
    EXPECT_EQ(objc_getMetaClass(class_getName(derived)), derivedMeta);
}

struct Tally : NSObject {
    static inline int made = 0;
};
// Overrides new as a class method. Class methods live in the metaclass, so the super send names
// RTTally's metaclass as the calling class and the search goes on above it, in NSObject's
// metaclass. Like the new it overrides, it returns an object the caller owns.
id tallyMake(Class self, SEL) {
    ++Tally::made;
    return objc::sendSuper<id>(objc::asId(self), object_getClass(objc::cls("RTTally")), "new");
}
NSInteger tallyCount(Class, SEL) { return Tally::made; }

TEST_F(Classes, ClassMethodsAreMessagesToTheClassObject) {
    // Static, so the name RTTally is registered once per process even if the test body runs again;
    // ClassBuilder throws on a name already taken.
    static Class tally = objc::ClassBuilder<Tally>("RTTally", "NSObject")
                             .classMethod("new", tallyMake)
                             .classMethod("count", tallyCount)
                             .registerClass();
    Tally::made = 0;
    objc::Strong<> a = objc::adopt(send<id>(objc::asId(tally), "new"));
    // objc::make reaches the overridden new as well, which is why the count below is 2 and not 1.
    objc::Strong<> b = objc::adopt(objc::make("RTTally"));
    EXPECT_EQ(object_getClass(a), tally);
    EXPECT_EQ(send<NSInteger>(objc::asId(tally), "count"), 2);
    EXPECT_FALSE(objc::respondsTo(a, "count")) << "class methods are not instance methods";
    // The same question put to the class object is answered from the metaclass, where count was
    // added; instancesRespondToSelector: looks at the instance side and says no.
    EXPECT_TRUE(send<bool>(objc::asId(tally), "respondsToSelector:", objc::sel("count")));
    EXPECT_FALSE(send<bool>(objc::asId(tally), "instancesRespondToSelector:", objc::sel("count")));
}

TEST_F(Classes, ClassObjectsAnswerTheRootsInstanceMethods) {
    id cls = objc::cls("NSObject");
    // One retain is followed by two releases on purpose: the class must survive a release that
    // nothing balances.
    EXPECT_EQ(send<id>(cls, "retain"), cls);
    send(cls, "release");
    send(cls, "release");  // classes are never deallocated
    EXPECT_EQ(send<id>(cls, "self"), cls);
    EXPECT_EQ(send<Class>(cls, "class"), objc_getClass("NSObject"));
    EXPECT_TRUE(send<bool>(cls, "isKindOfClass:", objc_getClass("NSObject")));
    EXPECT_TRUE(send<bool>(cls, "isEqual:", cls));
    EXPECT_TRUE(send<bool>(cls, "respondsToSelector:", objc::sel("alloc")));
}

TEST_F(Classes, ClassBuilderRefusesMissingSuperclassAndDuplicates) {
    std::string name = uniqueName("Orphan");
    try {
        objc::ClassBuilder<NSObject> builder(name.c_str(), "NotRegisteredYet");
        FAIL() << "built a class below an unknown superclass";
    } catch (const objc::Exception& e) {
        EXPECT_STREQ(e.what(), ("superclass NotRegisteredYet of " + name + " is not registered").c_str());
    }
    // The failed builder leaves no registered class behind under the name it was given.
    EXPECT_EQ(objc_getClass(name.c_str()), nullptr);
    EXPECT_THROW(objc::ClassBuilder<NSObject>("NSObject", "NSObject"), objc::Exception);
}

TEST_F(Classes, ClassListHoldsRegisteredClasses) {
    Class mine = objc::ClassBuilder<NSObject>(uniqueName("Listed").c_str(), "NSObject").registerClass();
    unsigned count = 0;
    // The caller owns the returned array and frees it with free. The count leaves out the null
    // entry that ends the list, so list[count] may be read.
    Class* list = objc_copyClassList(&count);
    bool foundRoot = false, foundMine = false;
    for (unsigned i = 0; i < count; ++i) {
        foundRoot |= list[i] == objc_getClass("NSObject");
        foundMine |= list[i] == mine;
    }
    EXPECT_EQ(list[count], nullptr);
    std::free(list);
    EXPECT_TRUE(foundRoot);
    EXPECT_TRUE(foundMine);
}

}  // namespace
