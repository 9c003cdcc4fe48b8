// Shared pieces of the runtime tests: fresh class names, a leak-checking
// fixture, and storage that counts its constructions and destructions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "objc/block.h"
#include "objc/define.h"
#include "objc/message.h"

namespace rt {

// Class names are process-wide, so every class a test makes gets a name of its own.
inline std::string uniqueName(const char* stem) {
    static int serial = 0;
    return std::string(stem) + "_" + std::to_string(++serial);
}

// Runs each test inside an autorelease pool and fails it if, once the pool
// has drained, more objects are alive than before it started.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveBefore_ = objc_liveObjectCount();
        pool_.emplace();
    }
    void TearDown() override {
        pool_.reset();
        EXPECT_EQ(objc_liveObjectCount(), liveBefore_) << "objects left alive";
    }

private:
    std::int64_t liveBefore_ = 0;
    std::optional<objc::AutoreleasePool> pool_;
};

// Storage whose lifetime is visible: counts constructions and destructions.
struct Counted : NSObject {
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static void resetCounts() { constructed = destroyed = 0; }

    int marker = 1234;
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
};

// An object that reports its dealloc into a shared log.
struct Witness : NSObject {
    std::string* log = nullptr;
    std::string name;
};

inline void witnessDealloc(Witness* self, SEL) {
    if (self->log) *self->log += self->name + " dealloc;";
    objc::sendSuper(self, objc_getClass("RTWitness"), "dealloc");
}

inline Class witnessClass() {
    static Class cls = objc::ClassBuilder<Witness>("RTWitness", "NSObject").method("dealloc", witnessDealloc).registerClass();
    return cls;
}

// A +1 witness named `name` that appends to `log` when it goes.
inline id makeWitness(std::string* log, const std::string& name) {
    id object = objc::send<id>(objc::asId(witnessClass()), "new");
    objc::storage<Witness>(object)->log = log;
    objc::storage<Witness>(object)->name = name;
    return object;
}

}  // namespace rt
