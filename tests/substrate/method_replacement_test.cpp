// MSHookMessageEx: replacing own and inherited methods, chaining, and
// selectors nothing implements.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DeviceFolder.h"
#include "Foundation/SystemLog.h"
#include "objc/define.h"
#include "objc/message.h"
#include "substrate/substrate.h"

namespace {

using objc::send;

// The counter is shared by all stems and outlives a test, so names do not repeat within a run: a
// first "Base" gives "Base_1", and "Middle" after it "Middle_2". Class names are global to the
// runtime, and SetUp registers four classes for each test.
std::string nameFor(const char* stem) {
    static int serial = 0;
    return std::string(stem) + "_" + std::to_string(++serial);
}

// SetUp points this at the running test's log. The functions below are plain implementations
// without captures, so a global is their way to the fixture.
std::string* trace = nullptr;

const char* baseAnswer(id, SEL) {
    *trace += "base;";
    return "base";
}
const char* middleAnswer(id, SEL) {
    *trace += "middle;";
    return "middle";
}
const char* newBaseAnswer(id, SEL) {
    *trace += "new base;";
    return "new base";
}

// Previous implementations, one per replacement below, written by MSHookMessageEx.
const char* (*previousFirst)(id, SEL) = nullptr;
const char* (*previousSecond)(id, SEL) = nullptr;

// Leaves its mark before calling on, so the log lists the outermost replacement first.
// previousFirst must have been filled by MSHookMessageEx before this runs.
const char* firstReplacement(id self, SEL cmd) {
    *trace += "first;";
    return previousFirst(self, cmd);
}
const char* secondReplacement(id self, SEL cmd) {
    *trace += "second;";
    return previousSecond(self, cmd);
}

// Accepts just the signature of "answer", so the compiler rejects a function of another shape
// before the cast hides its type.
IMP imp(const char* (*f)(id, SEL)) { return reinterpret_cast<IMP>(f); }

// Base implements "answer"; Middle below it and Sibling beside Middle
// inherit it; Leaf is below Middle.
class MethodReplacement : public ::testing::Test {
protected:
    // The tree is built anew for each test, so a method replaced in one cannot show up in the
    // next.
    void SetUp() override {
        trace = &log;
        previousFirst = previousSecond = nullptr;
        answer = objc::sel("answer");
        base = objc::ClassBuilder<NSObject>(nameFor("Base").c_str(), "NSObject").method("answer", baseAnswer).registerClass();
        middle = objc::ClassBuilder<NSObject>(nameFor("Middle").c_str(), base).registerClass();
        sibling = objc::ClassBuilder<NSObject>(nameFor("Sibling").c_str(), base).registerClass();
        leaf = objc::ClassBuilder<NSObject>(nameFor("Leaf").c_str(), middle).registerClass();
        // Counted after the classes are registered, so that TearDown compares instances and not
        // what registration itself leaves alive.
        liveBefore = objc_liveObjectCount();
    }
    void TearDown() override {
        // ask() keeps its instances in this vector, so they must be released before the count can
        // be back at liveBefore.
        objects.clear();
        EXPECT_EQ(objc_liveObjectCount(), liveBefore);
    }
    // What an instance of `cls` answers, and the calls that made the answer.
    std::string ask(Class cls) {
        log.clear();
        objects.push_back(objc::adopt(class_createInstance(cls, 0)));
        // The outer + takes log by reference and reads it after the inner + has made the send, so
        // the marks of this call are included.
        return std::string(send<const char*>(objects.back(), answer)) + " <- " + log;
    }

    std::string log;
    SEL answer{};
    Class base{}, middle{}, sibling{}, leaf{};
    std::vector<objc::Strong<>> objects;
    std::int64_t liveBefore = 0;
};

TEST_F(MethodReplacement, OwnMethodRunsTheReplacementAndHandsBackTheOldImplementation) {
    MSHookMessageEx(base, answer, imp(firstReplacement), reinterpret_cast<IMP*>(&previousFirst));
    // For a method of the class itself the old function pointer comes back unchanged, so it can be
    // compared directly.
    EXPECT_EQ(previousFirst, &baseAnswer);
    EXPECT_EQ(ask(base), "base <- first;base;");
    EXPECT_EQ(ask(leaf), "base <- first;base;") << "subclasses inherit the replacement";
    unsigned count = 0;
    // The list holds a class's own methods without inherited ones, so zero shows that Middle
    // answers through Base.
    std::free(class_copyMethodList(middle, &count));
    EXPECT_EQ(count, 0u) << "nothing added below";
}

TEST_F(MethodReplacement, InheritedMethodIsAddedToThatClassOnly) {
    MSHookMessageEx(middle, answer, imp(firstReplacement), reinterpret_cast<IMP*>(&previousFirst));
    ASSERT_NE(previousFirst, nullptr);
    struct Case {
        Class* cls;
        const char* expected;
    } cases[] = {
        {&middle, "base <- first;base;"},
        {&leaf, "base <- first;base;"},
        {&base, "base <- base;"},
        {&sibling, "base <- base;"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(*c.cls), c.expected) << class_getName(*c.cls);
    Method added = class_getInstanceMethod(middle, answer);
    EXPECT_NE(added, class_getInstanceMethod(base, answer));
    // "*" is the C string result, "@" the receiver and ":" the selector. MSHookMessageEx is given
    // no encoding, so the added method has to take it from the one it overrides.
    EXPECT_STREQ(method_getTypeEncoding(added), "*@:") << "the inherited method's encoding";
}

TEST_F(MethodReplacement, PreviousOfAnInheritedMethodFindsTheSuperclassImplementationAtCallTime) {
    MSHookMessageEx(leaf, answer, imp(firstReplacement), reinterpret_cast<IMP*>(&previousFirst));
    EXPECT_EQ(ask(leaf), "base <- first;base;");

    // Changed after Leaf's replacement was made: a previous pointer fixed to baseAnswer at that
    // time would still answer "base" here.
    method_setImplementation(class_getInstanceMethod(base, answer), imp(newBaseAnswer));
    EXPECT_EQ(ask(leaf), "new base <- first;new base;");

    class_addMethod(middle, answer, imp(middleAnswer), "*@:");  // now closer than Base
    EXPECT_EQ(ask(leaf), "middle <- first;middle;");
    // Sibling sees the change to Base but not the method added to Middle, which is not among its
    // superclasses.
    EXPECT_EQ(ask(sibling), "new base <- new base;");
}

TEST_F(MethodReplacement, ReplacingTwiceChains) {
    MSHookMessageEx(middle, answer, imp(firstReplacement), reinterpret_cast<IMP*>(&previousFirst));
    // Middle owns a method by now, so the second call gets firstReplacement itself. Each
    // replacement needs its own variable: with one shared, firstReplacement would find its own
    // address there and call itself without end.
    MSHookMessageEx(middle, answer, imp(secondReplacement), reinterpret_cast<IMP*>(&previousSecond));
    EXPECT_EQ(previousSecond, &firstReplacement);
    EXPECT_EQ(ask(leaf), "base <- second;first;base;");
    EXPECT_EQ(ask(base), "base <- base;");
}

TEST_F(MethodReplacement, UnimplementedSelectorChangesNothingAndIsLogged) {
    testing_support::DeviceFolder device;
    // Starts out non-null, so that null afterwards proves the call wrote to it. It is set again
    // below for the same reason.
    IMP previous = imp(baseAnswer);
    MSHookMessageEx(middle, objc::sel("neverImplemented:"), imp(firstReplacement), &previous);
    EXPECT_EQ(previous, nullptr);
    EXPECT_FALSE(class_respondsToSelector(middle, objc::sel("neverImplemented:")));
    EXPECT_FALSE(class_respondsToSelector(base, objc::sel("neverImplemented:")));

    // The metaclass stands for class methods, which is why the message expected below begins with
    // "+" and not "-". No previous implementation is asked for here.
    MSHookMessageEx(object_getClass(objc::asId(middle)), objc::sel("neverImplemented"), imp(firstReplacement), nullptr);
    previous = imp(baseAnswer);
    MSHookMessageEx(nullptr, answer, imp(firstReplacement), &previous);
    EXPECT_EQ(previous, nullptr);
    MSHookMessageEx(base, answer, nullptr, &previous);
    EXPECT_EQ(ask(base), "base <- base;");

    std::vector<std::string> lines = ns::readSystemLog();
    auto logged = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    std::string mid = class_getName(middle);
    EXPECT_TRUE(logged("MSHookMessageEx: -[" + mid + " neverImplemented:] is not implemented; nothing replaced"));
    EXPECT_TRUE(logged("MSHookMessageEx: +[" + mid + " neverImplemented] is not implemented; nothing replaced"));
    EXPECT_TRUE(logged("MSHookMessageEx: refused a replacement without class; nothing replaced"));
    EXPECT_TRUE(logged("MSHookMessageEx: refused a replacement without implementation; nothing replaced"));
}

// --- arguments through the call-time super stub -------------------------------

struct Wide {
    // Five doubles take 40 bytes, one double more than 64-bit ARM returns in floating-point
    // registers and well past the 16 bytes x86-64 returns in registers.
    double values[5];  // returned through memory
};

}  // namespace

template <>
struct objc::TypeEncoding<Wide> {
    // The specialization must stand outside the unnamed namespace and before "wide:" is
    // registered. "[5d]" is an array of five doubles.
    static constexpr FixedString value{"{Wide=[5d]}"};
};

namespace {

// Six integers and nine doubles: some of each travel on the stack.
double baseSum(id, SEL, NSInteger a, NSInteger b, NSInteger c, NSInteger d, NSInteger e, NSInteger f, double g,
               double h, double i, double j, double k, double l, double m, double n, double o) {
    // The integers are weighted by powers of ten, so 1 to 6 give 654321 and a swapped pair changes
    // the digits. The doubles weigh 1 to 9, so nine times 1.0 adds 45 and a lost one lowers the
    // sum by its weight.
    return a + b * 10 + c * 100 + d * 1000 + e * 10000 + f * 100000 + g + h * 2 + i * 3 + j * 4 + k * 5 + l * 6 +
           m * 7 + n * 8 + o * 9;
}
double (*previousSum)(id, SEL, NSInteger, NSInteger, NSInteger, NSInteger, NSInteger, NSInteger, double, double,
                      double, double, double, double, double, double, double) = nullptr;
double sumReplacement(id self, SEL cmd, NSInteger a, NSInteger b, NSInteger c, NSInteger d, NSInteger e, NSInteger f,
                      double g, double h, double i, double j, double k, double l, double m, double n, double o) {
    return previousSum(self, cmd, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o) + 0.5;
}

// The last value is 5 when a receiver arrived. On x86-64 the hidden address of the result takes
// the first integer register and moves self and the selector along by one.
Wide baseWide(id self, SEL, double scale) { return {{scale, scale * 2, scale * 3, scale * 4, reinterpret_cast<std::uintptr_t>(self) ? 5.0 : 0.0}}; }
Wide (*previousWide)(id, SEL, double) = nullptr;
Wide wideReplacement(id self, SEL cmd, double scale) {
    Wide w = previousWide(self, cmd, scale);
    w.values[0] += 100;
    return w;
}

// "new" goes to the receiver, so the instance belongs to the class that was sent "make", be it
// Maker or a subclass.
id baseMake(Class self, SEL) { return objc::sendSuper<id>(objc::asId(self), object_getClass(objc::asId(self)), "new"); }
id (*previousMake)(Class, SEL) = nullptr;
int madeThroughReplacement = 0;
id makeReplacement(Class self, SEL cmd) {
    ++madeThroughReplacement;
    return previousMake(self, cmd);
}

TEST_F(MethodReplacement, EveryArgumentAndResultPassesThroughToTheSuperclass) {
    Class maths = objc::ClassBuilder<NSObject>(nameFor("Maths").c_str(), "NSObject")
                      .method("sum:::::::::::::::", baseSum)
                      .method("wide:", baseWide)
                      .registerClass();
    Class sub = objc::ClassBuilder<NSObject>(nameFor("SubMaths").c_str(), maths).registerClass();
    MSHookMessageEx(sub, objc::sel("sum:::::::::::::::"), reinterpret_cast<IMP>(sumReplacement),
                    reinterpret_cast<IMP*>(&previousSum));
    MSHookMessageEx(sub, objc::sel("wide:"), reinterpret_cast<IMP>(wideReplacement), reinterpret_cast<IMP*>(&previousWide));
    objc::Strong<> object = objc::adopt(class_createInstance(sub, 0));
    double sum = send<double>(object, "sum:::::::::::::::", NSInteger(1), NSInteger(2), NSInteger(3), NSInteger(4),
                              NSInteger(5), NSInteger(6), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
    // The 0.5 is added by the replacement alone, so the sum shows that both functions ran. All of
    // these values are exact in a double, which allows plain equality.
    EXPECT_EQ(sum, 654321.0 + 45.0 + 0.5);
    Wide w = send<Wide>(object, "wide:", 1.5);
    // 1.5 from the base plus the 100 added by the replacement; the fourth value, 1.5 * 4 = 6,
    // passes through untouched.
    EXPECT_EQ(w.values[0], 101.5);
    EXPECT_EQ(w.values[3], 6.0);
    EXPECT_EQ(w.values[4], 5.0);
}

void baseRefuses(id, SEL) { throw objc::Exception("NSInternalInconsistencyException", "refused by the base"); }
void (*previousRefuses)(id, SEL) = nullptr;
// Catching and rethrowing tests two stretches of unwinding: from the base through the previous
// implementation to here, and from here through the send to the test.
void refusesReplacement(id self, SEL cmd) {
    try {
        previousRefuses(self, cmd);
    } catch (const objc::Exception& e) {
        *trace += std::string("caught: ") + e.what() + ";";
        throw;
    }
}

TEST_F(MethodReplacement, ExceptionsFromTheSuperclassUnwindThroughThePreviousImplementation) {
    // Added two levels above Leaf, so Leaf inherits it and the previous implementation has to look
    // it up in the superclasses.
    class_addMethod(base, objc::sel("refuse"), reinterpret_cast<IMP>(baseRefuses), "v@:");
    MSHookMessageEx(leaf, objc::sel("refuse"), reinterpret_cast<IMP>(refusesReplacement),
                    reinterpret_cast<IMP*>(&previousRefuses));
    objc::Strong<> object = objc::adopt(class_createInstance(leaf, 0));
    log.clear();
    EXPECT_THROW(send(object, "refuse"), objc::Exception);
    EXPECT_EQ(log, "caught: refused by the base;");
}

TEST_F(MethodReplacement, ClassMethodsAreReplacedOnTheMetaclass) {
    Class maker = objc::ClassBuilder<NSObject>(nameFor("Maker").c_str(), "NSObject").classMethod("make", baseMake).registerClass();
    Class subMaker = objc::ClassBuilder<NSObject>(nameFor("SubMaker").c_str(), maker).registerClass();
    // Class methods live on the metaclass, which is what object_getClass returns for a class
    // object.
    MSHookMessageEx(object_getClass(objc::asId(subMaker)), objc::sel("make"), reinterpret_cast<IMP>(makeReplacement),
                    reinterpret_cast<IMP*>(&previousMake));
    madeThroughReplacement = 0;
    objc::Strong<> a = objc::adopt(send<id>(objc::asId(subMaker), "make"));
    objc::Strong<> b = objc::adopt(send<id>(objc::asId(maker), "make"));
    EXPECT_EQ(object_getClass(a), subMaker);
    EXPECT_EQ(object_getClass(b), maker);
    // Two objects were made but one passed through the replacement: Maker's own "make" is
    // unchanged by what was done to SubMaker.
    EXPECT_EQ(madeThroughReplacement, 1);
}

}  // namespace
