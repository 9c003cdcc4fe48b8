// Readers that take no lock (cache probes, association reads) running while
// another thread changes what they read. Under the address sanitizer a read
// of a superseded cache or association block that was freed shows up here.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime_fixture.h"

namespace {

using objc::send;

// The two implementations swapped under the readers. A send may see either one, so 1 and 2 are
// both right and any other result is an error.
NSInteger one(id, SEL) { return 1; }
NSInteger two(id, SEL) { return 2; }

TEST(Concurrency, SendsStayCorrectWhileMethodsAreAddedAndReplaced) {
    objc::AutoreleasePool pool;
    Class base = objc::ClassBuilder<NSObject>(rt::uniqueName("RaceBase").c_str(), "NSObject")
                     .method("value", one)
                     .registerClass();
    // The method sits in the base and the object is of the derived class, so sends go through the
    // derived class's cache while the changes are made one level up.
    Class derived = objc::ClassBuilder<NSObject>(rt::uniqueName("RaceDerived").c_str(), base).registerClass();
    objc::Strong<> object = objc::adopt(class_createInstance(derived, 0));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Autorelease pools belong to a thread, so each reader opens its own.
            objc::AutoreleasePool threadPool;
            while (!done.load()) {
                NSInteger v = send<NSInteger>(object, "value");
                if (v != 1 && v != 2) wrong.fetch_add(1);
                // The method is replaced but never removed, so the answer must be yes at every
                // moment.
                if (!objc::respondsTo(object, "value")) wrong.fetch_add(1);
            }
        });
    }
    Method m = class_getInstanceMethod(base, objc::sel("value"));
    for (int i = 0; i < 300; ++i) {
        // Starts with two at i = 0, since the class was built with one, and ends with one at i =
        // 299.
        method_setImplementation(m, reinterpret_cast<IMP>(i % 2 ? one : two));
        // Each new selector makes every cache stale and grows the derived class's.
        std::string name = "extra" + std::to_string(i);
        class_addMethod(base, sel_registerName(name.c_str()), reinterpret_cast<IMP>(one), "q@:");
        send<NSInteger>(object, name.c_str());
    }
    done = true;
    // The readers use the object and the counters by reference, so they must be joined before the
    // result is read and before these locals go away.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Answers the number at the end of its selector's name: "v7" gives 7.
NSInteger numberInName(id, SEL cmd) { return std::atoi(sel_getName(cmd) + 1); }

TEST(Concurrency, CachesClearedInPlaceNeverAnswerForAnotherSelector) {
    objc::AutoreleasePool pool;
    Class base = objc::ClassBuilder<NSObject>(rt::uniqueName("ClearBase").c_str(), "NSObject").registerClass();
    Class derived = objc::ClassBuilder<NSObject>(rt::uniqueName("ClearDerived").c_str(), base).registerClass();
    constexpr int kSelectors = 24;  // enough to share home slots and run into each other
    std::vector<SEL> selectors;
    for (int i = 0; i < kSelectors; ++i) {
        std::string name = "v" + std::to_string(i);
        selectors.push_back(sel_registerName(name.c_str()));
        // Odd numbers go to the derived class and even ones to the base, so its cache holds both
        // its own and inherited methods.
        class_addMethod(i % 2 ? derived : base, selectors.back(), reinterpret_cast<IMP>(numberInName), "q@:");
    }
    objc::Strong<> object = objc::adopt(class_createInstance(derived, 0));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            // Calls the trampoline directly with selectors registered beforehand, so the loop does
            // no name lookup.
            auto sendIt = reinterpret_cast<NSInteger (*)(id, SEL)>(&objc_msgSend);
            for (int round = 0; !done.load(); ++round) {
                // 7 and 24 share no factor, so each reader visits all 24 selectors, starting from
                // its own number: reader 1 goes 1, 8, 15, 22, 5 and so on.
                int i = (round * 7 + t) % kSelectors;
                if (sendIt(object, selectors[i]) != i) wrong.fetch_add(1);
            }
        });
    }
    // Every method added to the base clears the derived class's cache, slot by slot, under the readers.
    for (int i = 0; i < 2000; ++i) {
        std::string name = "clear" + std::to_string(i);
        // These selectors are never sent; adding them is what disturbs the caches.
        class_addMethod(base, sel_registerName(name.c_str()), reinterpret_cast<IMP>(numberInName), "q@:");
    }
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Concurrency, AssociationReadsSeeWholeValuesWhileTheTableGrowsAndShrinks) {
    objc::AutoreleasePool pool;
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> a = objc::adopt(objc::make("NSObject"));
    objc::Strong<> b = objc::adopt(objc::make("NSObject"));
    // Only the addresses of these chars serve as keys. The value under steady stays put while the
    // 40 churn keys around it come and go.
    static char steady;
    static char churn[40];
    objc_setAssociatedObject(holder, &steady, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (objc_getAssociatedObject(holder, &steady) != a.get()) wrong.fetch_add(1);
                for (char& key : churn) {
                    id seen = objc_getAssociatedObject(holder, &key);
                    // A churn key may be caught before or after its store, so nil and b are both
                    // right. The pointer is only compared, and b outlives the readers.
                    if (seen && seen != b.get()) wrong.fetch_add(1);
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        // Filling all 40 keys and then removing them makes the table grow and shrink in each
        // round.
        for (char& key : churn) objc_setAssociatedObject(holder, &key, b, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        for (char& key : churn) objc_setAssociatedObject(holder, &key, nil, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // The 200 * 40 = 8000 retaining stores were each matched by a release, leaving only the share
    // held by b itself.
    EXPECT_EQ(objc_retainCount(b), 1u);
}

}  // namespace
