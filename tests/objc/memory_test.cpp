// Reference counting, storage lifetime, dealloc order, Strong and pools.
#include "runtime_fixture.h"

namespace {

using objc::send;
using rt::Counted;
using rt::uniqueName;

// Follows objects from creation to the end of their storage and checks when each step happens. The
// tests build classes, create instances, give up shares, and then read either the static counters
// in Counted or a log string that dying objects append to. Objects hold only a pointer to that
// log, so the string must outlive them. The counters outlast a single test, which is why they are
// reset before each one.
class Memory : public rt::RuntimeTest {
protected:
    void SetUp() override {
        rt::RuntimeTest::SetUp();
        Counted::resetCounts();
    }
};

Class countedClass() {
    // The function-local static registers the fixed name RTCounted on the first call; later calls
    // return the same class.
    static Class cls = objc::ClassBuilder<Counted>("RTCounted", "NSObject").registerClass();
    return cls;
}

// Creating one of these raises both Counted's counters and its own, which shows whether the base
// and derived parts are each built once.
struct CountedMore : Counted {
    static inline int constructed = 0;
    static inline int destroyed = 0;
    objc::Strong<> held;
    CountedMore() { ++constructed; }
    ~CountedMore() { ++destroyed; }
};

TEST_F(Memory, StorageIsConstructedAndDestroyedExactlyOnce) {
    // A runtime-made subclass with its own ivars below a C++-storage class.
    Class runtimeMade = objc_allocateClassPair(countedClass(), uniqueName("RuntimeMade").c_str(), 0);
    // The alignment is given as a power of two, so 3 means 8 bytes. Ivars can be added only
    // between allocating the pair and registering it.
    ASSERT_TRUE(class_addIvar(runtimeMade, "_tag", sizeof(id), 3, "@"));
    objc_registerClassPair(runtimeMade);
    Class overridesDealloc = objc::ClassBuilder<Counted>(uniqueName("OwnDealloc").c_str(), countedClass())
                                 .method("dealloc", +[](id self, SEL) {
                                     // Starting from the object's own class is right only because
                                     // the instances made here are of exactly this class. For an
                                     // instance of a subclass, the super-send would land on this
                                     // method again.
                                     objc::sendSuper(self, object_getClass(self), "dealloc");
                                 })
                                 .registerClass();
    Class moreStorage = objc::ClassBuilder<CountedMore>(uniqueName("MoreStorage").c_str(), countedClass()).registerClass();

    for (Class cls : {countedClass(), runtimeMade, overridesDealloc, moreStorage}) {
        // Each class is measured from zero, so a count of 1 belongs to this object alone.
        Counted::resetCounts();
        id object = send<id>(send<id>(objc::asId(cls), "alloc"), "init");
        EXPECT_EQ(Counted::constructed, 1) << class_getName(cls);
        EXPECT_EQ(object_getClass(object), cls) << "the header survives the constructor";
        EXPECT_EQ(objc_retainCount(object), 1u);
        EXPECT_EQ(objc::storage<Counted>(object)->marker, 1234);
        // The count was just checked to be 1, so this release is the one that starts dealloc.
        send(object, "release");
        EXPECT_EQ(Counted::destroyed, 1) << class_getName(cls);
    }
    // Only the MoreStorage pass creates a CountedMore, so a total of 1 after four passes also
    // shows that the other classes never build one.
    EXPECT_EQ(CountedMore::constructed, 1);
    EXPECT_EQ(CountedMore::destroyed, 1);

    Counted::resetCounts();
    // This pair goes round alloc, init, release and dealloc, yet the C++ constructor and
    // destructor must still run once each.
    object_dispose(class_createInstance(runtimeMade, 0));
    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_EQ(Counted::destroyed, 1);
}

// The destructor body runs before the members are destroyed, so "storage;" is logged ahead of the
// death of member. The log pointer must be set before the last release, because the destructor
// writes through it.
struct Holder : NSObject {
    std::string* log = nullptr;
    objc::Strong<> member;
    ~Holder() { *log += "storage;"; }
};
// Only the address matters, as a unique key; the value is not read.
char associationKey;

TEST_F(Memory, DeallocRunsThenAssociationsGoThenStorage) {
    static Class holder = objc::ClassBuilder<Holder>("RTHolder", "NSObject")
                              .method("dealloc", +[](Holder* self, SEL) {
                                  *self->log += "holder dealloc;";
                                  // A lambda converted to a function pointer cannot capture, but
                                  // it can name holder because that variable is static.
                                  objc::sendSuper(self, holder, "dealloc");
                              })
                              .registerClass();
    std::string log;
    id object = objc::make("RTHolder");
    objc::storage<Holder>(object)->log = &log;
    // Adopting takes over the share that came with the new witness, so member is its only owner
    // and the witness dies with the storage.
    objc::storage<Holder>(object)->member = objc::adopt(rt::makeWitness(&log, "member"));
    id associated = rt::makeWitness(&log, "associated");
    objc_setAssociatedObject(object, &associationKey, associated, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    // The association took its own share, so after this release it alone keeps the object alive.
    objc_release(associated);
    EXPECT_EQ(log, "");
    objc_release(object);
    EXPECT_EQ(log, "holder dealloc;associated dealloc;storage;member dealloc;");
}

// A child that, while it goes, takes and gives back a share in its owner,
// which is itself in the middle of dealloc.
struct Child : NSObject {
    // A plain pointer, because a Strong here would form a cycle with Parent::child and neither
    // object would go.
    id owner = nil;
};
// The child member is destroyed before the Counted base, so the child's dealloc runs while the
// parent's storage is only partly torn down.
struct Parent : Counted {
    objc::Strong<> child;
};

TEST_F(Memory, RetainAndReleaseDuringDeallocDoNotDeallocAgain) {
    static Class child = objc::ClassBuilder<Child>("RTChild", "NSObject")
                             .method("dealloc", +[](Child* self, SEL) {
                                 { objc::Strong<> keep = objc::retain(self->owner); }
                                 // This leaves a release waiting in the pool, which arrives only
                                 // after the owner's dealloc has finished.
                                 objc_autorelease(objc_retain(self->owner));
                                 objc_release(self->owner);
                                 objc::sendSuper(self, child, "dealloc");
                             })
                             .registerClass();
    static Class parent = objc::ClassBuilder<Parent>("RTParent", "NSObject").registerClass();
    {
        objc::AutoreleasePool pool;
        id p = objc::make("RTParent");
        id c = objc::make("RTChild");
        objc::storage<Child>(c)->owner = p;
        objc::storage<Parent>(p)->child = objc::adopt(c);
        // Drops the parent's only share. Its storage then releases the child, whose dealloc calls
        // back into the parent.
        objc_release(p);
        EXPECT_EQ(Counted::destroyed, 1);
    }
    // Checked again once the pool has drained, since the waiting release must not start a second
    // dealloc either.
    EXPECT_EQ(Counted::destroyed, 1);
    (void)parent;
}

TEST_F(Memory, StrongKeepsExactlyOneShare) {
    id raw = objc::make("NSObject");  // +1, given to `owner`
    objc::Strong<> owner = objc::adopt(raw);
    EXPECT_EQ(objc_retainCount(raw), 1u);
    {
        // Copying adds a share and so does the retain below: 1 + 1 + 1 = 3. The move then passes a
        // share on without changing the count, so the end of the scope gives back two.
        objc::Strong<> copy = owner;
        objc::Strong<> taken = objc::retain(raw);
        EXPECT_EQ(objc_retainCount(raw), 3u);
        objc::Strong<> moved = std::move(copy);
        EXPECT_EQ(copy.get(), nil);
        EXPECT_EQ(objc_retainCount(raw), 3u);
    }
    EXPECT_EQ(objc_retainCount(raw), 1u);

    auto& alias = owner;  // self-assignment, both kinds, keeps the only share
    owner = alias;
    EXPECT_EQ(objc_retainCount(raw), 1u);
    owner = std::move(alias);
    ASSERT_EQ(owner.get(), raw);
    EXPECT_EQ(objc_retainCount(raw), 1u);
    // Resetting to the object already held must not drop the last share on the way.
    owner.reset(owner.get());
    EXPECT_EQ(objc_retainCount(raw), 1u);

    std::string log;
    objc::Strong<rt::Witness> witness = objc::adopt(objc::storage<rt::Witness>(rt::makeWitness(&log, "w")));
    objc::Strong<> general = witness;  // converting copy
    EXPECT_EQ(objc_retainCount(witness), 2u);
    // The old object loses its only share here, so raw must not be used from this point on.
    owner = general;  // assignment releases the old object
    EXPECT_EQ(objc_retainCount(witness), 3u);
    // Clearing these two takes the count from 3 to 1; owner still holds the witness, so nothing is
    // logged.
    general = nullptr;
    witness = nullptr;
    EXPECT_EQ(log, "");
    // Gives up ownership without lowering the count, so the caller now owes the release that
    // follows.
    id handedOver = owner.release();
    EXPECT_FALSE(owner);
    objc_release(handedOver);
    EXPECT_EQ(log, "w dealloc;");
}

TEST_F(Memory, NestedPoolsDrainTheirOwnObjects) {
    std::string log;
    // Held on the heap so that it can be ended by hand after every pool opened inside it.
    auto* outermost = new objc::AutoreleasePool;
    objc_autorelease(rt::makeWitness(&log, "outer"));
    {
        objc::AutoreleasePool inner;
        objc_autorelease(rt::makeWitness(&log, "inner"));
        {
            objc::AutoreleasePool innermost;
            objc_autorelease(rt::makeWitness(&log, "innermost"));
        }
        EXPECT_EQ(log, "innermost dealloc;");
    }
    EXPECT_EQ(log, "innermost dealloc;inner dealloc;");

    // Popping a pool also pops those left open inside it.
    void* outer = objc_autoreleasePoolPush();
    objc_autorelease(rt::makeWitness(&log, "a"));
    // The token is not kept, so only popping the outer pool can close this one. Its object b goes
    // before a.
    objc_autoreleasePoolPush();
    objc_autorelease(rt::makeWitness(&log, "b"));
    objc_autoreleasePoolPop(outer);
    EXPECT_EQ(log, "innermost dealloc;inner dealloc;b dealloc;a dealloc;");
    objc_autoreleasePoolPop(outer);  // already gone: ignored
    EXPECT_EQ(log, "innermost dealloc;inner dealloc;b dealloc;a dealloc;");
    delete outermost;
    EXPECT_EQ(log, "innermost dealloc;inner dealloc;b dealloc;a dealloc;outer dealloc;");
}

TEST_F(Memory, ObjectsAutoreleasedWhileDrainingAreDrainedToo) {
    std::string log;
    static Class chain = objc::ClassBuilder<rt::Witness>("RTChain", "NSObject")
                             .method("dealloc", +[](rt::Witness* self, SEL) {
                                 *self->log += self->name + " dealloc;";
                                 // The length check ends the chain: "c" makes "c+", "c+" makes
                                 // "c++", and at three characters no successor is made.
                                 if (self->name.size() < 3) {
                                     id next = objc::make("RTChain");
                                     objc::storage<rt::Witness>(next)->log = self->log;
                                     objc::storage<rt::Witness>(next)->name = self->name + "+";
                                     // The pool is already draining at this moment, so it has to
                                     // go on until no object is left, not just through those it
                                     // held at the start.
                                     objc_autorelease(next);
                                 }
                                 // Comes last because log and name live in the storage that ends
                                 // after this call.
                                 objc::sendSuper(self, chain, "dealloc");
                             })
                             .registerClass();
    {
        objc::AutoreleasePool pool;
        id first = objc::make("RTChain");
        objc::storage<rt::Witness>(first)->log = &log;
        objc::storage<rt::Witness>(first)->name = "c";
        objc_autorelease(first);
    }
    EXPECT_EQ(log, "c dealloc;c+ dealloc;c++ dealloc;");
}

TEST_F(Memory, ClassesAreNeverDeallocated) {
    id cls = objc::cls("NSObject");
    for (int i = 0; i < 3; ++i) objc_release(cls);
    // A class reports the largest value instead of a real count, and the three unmatched releases
    // leave it unchanged.
    EXPECT_EQ(objc_retainCount(cls), UINTPTR_MAX);
    EXPECT_EQ(objc_retain(nil), nil);
    objc_release(nil);
    EXPECT_EQ(objc_autorelease(nil), nil);
    EXPECT_EQ(objc_retainCount(nil), 0u);
}

}  // namespace
