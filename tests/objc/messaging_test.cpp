// Typed message sends: nil receivers, unknown selectors, encoding checks,
// super-sends.
#include <cstring>
#include <functional>

#include "runtime_fixture.h"

// Sends typed messages and checks that arguments, results and errors come through as expected.
// Most tests talk to one Probe instance, whose methods record what they receive so that the test
// can read it back from C++ storage. A send's encoding is worked out from its argument and result
// types and compared with the method's own, so a wrong type ends in an objc::Exception instead of
// a bad call. Super-sends are checked separately with a small chain of classes.
struct RTRect {
    double x = 0, y = 0, width = 0, height = 0;
};
struct RTPadded {
    int first = 7;  // defaults do not leak into a message to nil
    double second = 2.5;
};
template <>
struct objc::TypeEncoding<RTRect> {
    // The four d's follow the fields in order, and the same text shows up in the message for a
    // dropped struct result.
    static constexpr FixedString value{"{RTRect=dddd}"};
};
template <>
struct objc::TypeEncoding<RTPadded> {
    static constexpr FixedString value{"{RTPadded=id}"};
};

namespace {

using objc::send;
using rt::uniqueName;

enum class Direction : NSInteger { leftToRight = 0, rightToLeft = 1 };

struct Probe : NSObject {
    double lastDouble = 0;
    NSInteger lastInteger = 0;
    // Not retained, so the probe can be stored in itself without keeping itself alive.
    id lastObject = nil;
    Direction direction = Direction::leftToRight;
};

// Each method takes Probe* as self to reach the fields directly; in the encoding it is still an
// ordinary object, @.
void setDouble(Probe* self, SEL, double value) { self->lastDouble = value; }
void setInteger(Probe* self, SEL, NSInteger value) { self->lastInteger = value; }
void setObject(Probe* self, SEL, id value) { self->lastObject = value; }
bool isEqualToBoth(Probe*, SEL, id a, id b) { return a == b; }
id selfOf(Probe* self, SEL) { return self; }
RTRect frame(Probe*, SEL) { return {1, 2, 3, 4}; }
void setDirection(Probe* self, SEL, Direction d) { self->direction = d; }

Class probeClass() {
    // Encodings come from the function signatures, so changing a parameter type here also changes
    // which sends are accepted. Registration happens once, on the first call.
    static Class cls = objc::ClassBuilder<Probe>("RTProbe", "NSObject")
                           .method("setDouble:", setDouble)
                           .method("setInteger:", setInteger)
                           .method("setObject:", setObject)
                           .method("is:equalTo:", isEqualToBoth)
                           .method("me", selfOf)
                           .method("frame", frame)
                           .method("setDirection:", setDirection)
                           .registerClass();
    return cls;
}

class Messaging : public rt::RuntimeTest {
protected:
    void SetUp() override {
        rt::RuntimeTest::SetUp();
        // The new instance arrives with one share, which probe takes over.
        probe = objc::adopt(class_createInstance(probeClass(), 0));
    }
    void TearDown() override {
        // Lets go of the object before the base fixture tears down.
        probe = nullptr;
        rt::RuntimeTest::TearDown();
    }
    // A view of the same object as its C++ type, not a copy; it is valid only while probe holds
    // it.
    Probe* state() { return objc::storage<Probe>(probe); }
    objc::Strong<> probe;
};

template <class R>
void expectZeroFromNil() {
    R zero{};
    // Clears every byte, so the comparison below does not depend on how R initialises itself.
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    // The selector belongs to no Probe method and the argument is arbitrary: with a nil receiver
    // neither matters.
    R result = send<R>(nil, "anything:", 1.0);
    EXPECT_EQ(std::memcmp(&result, &zero, sizeof(R)), 0) << objc::encodingOf<R>.c_str();
}

TEST_F(Messaging, MessagesToNilReturnZeroOfEveryType) {
    send(nil, "anything");
    expectZeroFromNil<id>();
    expectZeroFromNil<bool>();
    expectZeroFromNil<char>();
    expectZeroFromNil<int>();
    expectZeroFromNil<NSInteger>();
    expectZeroFromNil<NSUInteger>();
    expectZeroFromNil<float>();
    expectZeroFromNil<double>();
    expectZeroFromNil<SEL>();
    expectZeroFromNil<Class>();
    expectZeroFromNil<const char*>();
    expectZeroFromNil<RTRect>();
    // Compared field by field because padding lies between the int and the double, and its bytes
    // are not part of the promise.
    RTPadded padded = send<RTPadded>(nil, "padded");
    EXPECT_EQ(padded.first, 0);
    EXPECT_EQ(padded.second, 0.0);
    // A super-send to nil also returns zero, even with a real defining class.
    EXPECT_EQ(objc::sendSuper<NSInteger>(nil, probeClass(), "hash"), 0);
}

TEST_F(Messaging, UnknownSelectorFailsWithTheIOSWording) {
    char address[32];
    // The error text ends with the receiver's address, so the expected string is built at run
    // time. A leading minus marks an instance and a plus marks a class.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(probe.get()));
    try {
        send(probe, "noSuchThing:", 1.0);
        FAIL() << "no exception";
    } catch (const objc::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_EQ(std::string(e.what()), std::string("-[RTProbe noSuchThing:]: unrecognized selector sent to instance ") + address);
    }
    id cls = objc::asId(probeClass());
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(cls));
    try {
        send(cls, "setDouble:", 1.0);  // an instance method, sent to the class
        FAIL() << "no exception";
    } catch (const objc::Exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string("+[RTProbe setDouble:]: unrecognized selector sent to class ") + address);
    }
    // Sending this selector directly raises the same kind of exception as an unknown one.
    EXPECT_THROW(send(probe, "doesNotRecognizeSelector:", objc::sel("x")), objc::Exception);
}

TEST_F(Messaging, ArgumentsAndResultsArriveIntact) {
    send(probe, "setDouble:", 2.75);
    // The cast is needed: a bare -5 is an int, encoded i, and the method expects q.
    send(probe, "setInteger:", NSInteger(-5));
    send(probe, "setObject:", probe);  // a Strong passes the object it holds
    send(probe, "setDirection:", Direction::rightToLeft);
    EXPECT_EQ(state()->lastDouble, 2.75);
    EXPECT_EQ(state()->lastInteger, -5);
    EXPECT_EQ(state()->lastObject, probe.get());
    EXPECT_EQ(state()->direction, Direction::rightToLeft);
    // A null pointer literal is accepted for an object argument and arrives as nil.
    send(probe, "setObject:", nullptr);
    EXPECT_EQ(state()->lastObject, nil);
    // A Strong and a Probe* are passed together; both encode as @ and must reach the method as the
    // same pointer.
    EXPECT_TRUE(send<bool>(probe, "is:equalTo:", probe, state()));
    EXPECT_FALSE(send<bool>(probe, "is:equalTo:", probe, nil));
    RTRect r = send<RTRect>(probe, "frame");
    EXPECT_EQ(r.height, 4);
    // Calls the function pointer itself, so the receiver and the selector have to be passed by
    // hand.
    EXPECT_EQ(objc::callImp<id>(class_getMethodImplementation(probeClass(), objc::sel("me")), probe, objc::sel("me")),
              probe.get());
}

// Arguments are not converted to suit the method. Sending 1 to setDouble: builds v@:i from the
// int, which differs from v@:d and throws before the method runs.
TEST_F(Messaging, MismatchedSendThrowsAndNamesBothEncodings) {
    struct Case {
        const char* what;
        // Each case wraps its send in a callable, because the types that build the encoding are
        // fixed where the send is written.
        std::function<void(id)> sendIt;
        const char* message;
    } cases[] = {
        {"int for a double", [](id p) { send(p, "setDouble:", 1); },
         "-[RTProbe setDouble:]: method has type encoding \"v@:d\" but was sent as \"v@:i\""},
        {"int for an NSInteger", [](id p) { send(p, "setInteger:", 1); },
         "-[RTProbe setInteger:]: method has type encoding \"v@:q\" but was sent as \"v@:i\""},
        {"double for an object", [](id p) { send(p, "setObject:", 1.0); },
         "-[RTProbe setObject:]: method has type encoding \"v@:@\" but was sent as \"v@:d\""},
        {"missing argument", [](id p) { send<bool>(p, "is:equalTo:", p); },
         "-[RTProbe is:equalTo:]: method has type encoding \"B@:@@\" but was sent as \"B@:@\""},
        {"wrong result", [](id p) { send<int>(p, "me"); },
         "-[RTProbe me]: method has type encoding \"@@:\" but was sent as \"i@:\""},
        {"struct result dropped", [](id p) { send(p, "frame"); },
         "-[RTProbe frame]: method has type encoding \"{RTRect=dddd}@:\" but was sent as \"v@:\""},
    };
    for (const auto& c : cases) {
        try {
            c.sendIt(probe);
            // Records the failure and carries on, so one bad case does not hide the rest.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const objc::Exception& e) {
            EXPECT_EQ(e.name(), "NSInvalidArgumentException") << c.what;
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // A failed check is not remembered as a pass, and a good send still works afterwards.
    EXPECT_THROW(send(probe, "setDouble:", 1), objc::Exception);
    send(probe, "setDouble:", 1.5);
    EXPECT_EQ(state()->lastDouble, 1.5);
}

// Ignoring an object or bool result is accepted although the send says void, unlike the struct
// result in the table above.
TEST_F(Messaging, ResultOfAnObjectOrScalarMethodMayBeDropped) {
    send(probe, "me");
    send(probe, "is:equalTo:", probe, probe);
    // The share taken here is real even though the result is ignored; the release below gives it
    // back and leaves the fixture's own share.
    send(probe, "retain");
    send(probe, "release");
}

const char* describeBase(id, SEL) { return "base"; }
// Methods are plain functions and cannot capture the test's string, so they reach it through this
// pointer, which must be set before describe is sent.
std::string* superLog = nullptr;
const char* describeMiddle(id self, SEL) {
    *superLog += "middle;";
    // Names the defining class, not the receiver's class. The receiver is a Top instance, so
    // starting from its class would find this method again and never reach the base.
    return objc::sendSuper<const char*>(self, objc_getClass("RTSuperMiddle"), "describe");
}
const char* describeTop(id self, SEL) {
    *superLog += "top;";
    // The search starts at RTSuperBetween, which has no describe of its own, and so finds the one
    // from RTSuperMiddle.
    return objc::sendSuper<const char*>(self, objc_getClass("RTSuperTop"), "describe");
}

TEST_F(Messaging, SuperSendsGoToTheSuperclassOfTheDefiningClass) {
    std::string log;
    superLog = &log;
    // Classes are registered from the root down, since each superclass must exist before a class
    // is built on it.
    static Class top = [] {
        Class base = objc::ClassBuilder<NSObject>("RTSuperBase", "NSObject").method("describe", describeBase).registerClass();
        objc::ClassBuilder<NSObject>("RTSuperMiddle", base).method("describe", describeMiddle).registerClass();
        objc::ClassBuilder<NSObject>("RTSuperBetween", "RTSuperMiddle").registerClass();  // inherits only
        return objc::ClassBuilder<NSObject>("RTSuperTop", "RTSuperBetween").method("describe", describeTop).registerClass();
    }();
    objc::Strong<> object = objc::adopt(class_createInstance(top, 0));
    // The receiver stays the Top instance all the way down, yet each level goes one class up.
    EXPECT_STREQ(send<const char*>(object, "describe"), "base");
    // One entry each shows that no level was skipped or run twice.
    EXPECT_EQ(log, "top;middle;");
    EXPECT_THROW(objc::sendSuper(object, objc_getClass("NSObject"), "init"), objc::Exception) << "the root has no super";
}

}  // namespace
