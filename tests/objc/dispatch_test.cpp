// The objc_msgSend family itself: arguments reach the method untouched on the
// cached path and on the slow path, results come back in every register
// class, nil answers zero, the cache follows changes at once, super sends
// start above the calling class, and unknown selectors raise.
#include <cstdarg>
#include <cstring>
#include <vector>
#include <string>

#include "runtime_fixture.h"

namespace {

struct DPoint {
    double x, y;  // returned in xmm0 and xmm1
};
struct DRange {
    NSUInteger location, length;  // returned in rax and rdx
};
struct DRect {
    DPoint origin, size;  // 32 bytes: returned through memory
};
struct DTriple {
    long a, b, c;  // 24 bytes of integers: through memory as well
};

}  // namespace

template <>
struct objc::TypeEncoding<DPoint> {
    static constexpr FixedString value{"{DPoint=dd}"};
};
template <>
struct objc::TypeEncoding<DRange> {
    static constexpr FixedString value{"{DRange=QQ}"};
};
template <>
struct objc::TypeEncoding<DRect> {
    static constexpr FixedString value{"{DRect={DPoint=dd}{DPoint=dd}}"};
};
template <>
struct objc::TypeEncoding<DTriple> {
    static constexpr FixedString value{"{DTriple=qqq}"};
};

namespace {

using objc::send;

// Nine integer-class and nine vector-class parameters besides self and _cmd:
// the last of each go on the stack. Every parameter is weighed differently,
// so a value in the wrong place changes the result.
double manyArguments(id, SEL, int a, double b, long c, float d, char e, double f, NSUInteger g, double h, int i,
                     double j, double k, double l, double m, double n, long o) {
    return a * 1 + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10 + k * 11 + l * 12 + m * 13 +
           n * 14 + o * 15;
}
double manyArgumentsDirect() {
    return manyArguments(nil, nullptr, 1, 2.5, -3, 4.25f, 'e', 6.5, 7, 8.5, 9, 10.5, 11.5, 12.5, 13.5, 14.5, 15);
}

DRect rectFromArguments(id, SEL, DRect r, DPoint offset, DRange range, double scale) {
    return {{(r.origin.x + offset.x) * scale, (r.origin.y + offset.y) * scale},
            {r.size.x + static_cast<double>(range.location), r.size.y + static_cast<double>(range.length)}};
}
DPoint pointOf(id, SEL, double x, double y) { return {x, y}; }
DRange rangeOf(id, SEL, NSUInteger location, NSUInteger length) { return {location, length}; }
DTriple tripleOf(id, SEL, long a) { return {a, a * 2, a * 3}; }
float halfOf(id, SEL, float value) { return value / 2; }

// A variadic method: objc_msgSend must also leave rax (the count of vector
// registers in use) as the caller set it.
double sumOfDoubles(id, SEL, int count, ...) {
    va_list list;
    va_start(list, count);
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += va_arg(list, double);
    va_end(list);
    return sum;
}

// Every test makes its own classes, so that its first send is a cache miss.
Class makeClass(const char* stem, Class superclass = objc_getClass("NSObject")) {
    Class cls = objc_allocateClassPair(superclass, rt::uniqueName(stem).c_str(), 0);
    objc_registerClassPair(cls);
    return cls;
}

class Dispatch : public rt::RuntimeTest {
protected:
    id instanceOf(Class cls) {
        id object = class_createInstance(cls, 0);
        objc_autorelease(object);
        return object;
    }
};

TEST_F(Dispatch, ArgumentsArriveIntactOnTheSlowAndTheCachedPath) {
    Class cls = makeClass("DArgs");
    objc::addMethod(cls, "many", manyArguments);
    objc::addMethod(cls, "rect", rectFromArguments);
    class_addMethod(cls, objc::sel("sum"), reinterpret_cast<IMP>(sumOfDoubles), "d@:i");
    id object = instanceOf(cls);
    const DRect r{{1, 2}, {3, 4}};
    for (const char* path : {"miss", "hit"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(send<double>(object, "many", 1, 2.5, -3L, 4.25f, 'e', 6.5, NSUInteger(7), 8.5, 9, 10.5, 11.5, 12.5,
                               13.5, 14.5, 15L),
                  manyArgumentsDirect());
        DRect moved = send<DRect>(object, "rect", r, DPoint{10, 20}, DRange{5, 6}, 2.0);
        EXPECT_EQ(moved.origin.x, 22);
        EXPECT_EQ(moved.origin.y, 44);
        EXPECT_EQ(moved.size.x, 8);
        EXPECT_EQ(moved.size.y, 10);
        auto variadic = reinterpret_cast<double (*)(id, SEL, int, ...)>(&objc_msgSend);
        EXPECT_EQ(variadic(object, objc::sel("sum"), 3, 1.5, 2.5, 3.5), 7.5);
    }
}

TEST_F(Dispatch, ResultsComeBackInEveryRegisterClass) {
    Class cls = makeClass("DResults");
    objc::addMethod(cls, "point", pointOf);
    objc::addMethod(cls, "range", rangeOf);
    objc::addMethod(cls, "triple", tripleOf);
    objc::addMethod(cls, "half", halfOf);
    objc::addMethod(cls, "rect", rectFromArguments);
    id object = instanceOf(cls);
    for (int pass = 0; pass < 2; ++pass) {
        DPoint p = send<DPoint>(object, "point", 1.25, -2.5);
        EXPECT_EQ(p.x, 1.25);
        EXPECT_EQ(p.y, -2.5);
        DRange range = send<DRange>(object, "range", NSUInteger(3), NSUInteger(9));
        EXPECT_EQ(range.location, 3u);
        EXPECT_EQ(range.length, 9u);
        DTriple t = send<DTriple>(object, "triple", 7L);
        EXPECT_EQ(t.a + t.b + t.c, 42);
        EXPECT_EQ(send<float>(object, "half", 5.0f), 2.5f);
    }
}

TEST_F(Dispatch, NilAnswersZeroInEveryReturnRegister) {
    // Straight through objc_msgSend, without the calling layer's own nil test.
    // A call that leaves the return registers non-zero runs just before.
    Class cls = makeClass("DNil");
    objc::addMethod(cls, "range", rangeOf);
    objc::addMethod(cls, "point", pointOf);
    id object = instanceOf(cls);
    auto range = reinterpret_cast<DRange (*)(id, SEL, NSUInteger, NSUInteger)>(&objc_msgSend);
    auto point = reinterpret_cast<DPoint (*)(id, SEL, double, double)>(&objc_msgSend);
    EXPECT_EQ(range(object, objc::sel("range"), 4, 5).length, 5u);
    DRange zeroRange = range(nil, objc::sel("range"), 4, 5);
    EXPECT_EQ(zeroRange.location, 0u);
    EXPECT_EQ(zeroRange.length, 0u);
    EXPECT_EQ(point(object, objc::sel("point"), 4, 5).y, 5);
    DPoint zeroPoint = point(nil, objc::sel("point"), 4, 5);
    EXPECT_EQ(zeroPoint.x, 0);
    EXPECT_EQ(zeroPoint.y, 0);
    EXPECT_EQ(reinterpret_cast<id (*)(id, SEL)>(&objc_msgSend)(nil, objc::sel("self")), nil);
    // Through the calling layer every kind of result of a message to nil is
    // zero, a struct through memory included (see Messaging.MessagesToNil...).
    DRect rect = send<DRect>(nil, "rect");
    EXPECT_EQ(rect.size.y, 0);
}

// Answers the number at the end of its selector's name: "value17" gives 17.
long numberInName(id, SEL cmd) { return std::strtol(sel_getName(cmd) + 5, nullptr, 10); }

TEST_F(Dispatch, AGrowingCacheKeepsAnsweringEverySelector) {
    Class cls = makeClass("DMany");
    constexpr int kSelectors = 100;  // several growths, and collisions on the way
    for (int i = 0; i < kSelectors; ++i) objc::addMethod(cls, ("value" + std::to_string(i)).c_str(), numberInName);
    id object = instanceOf(cls);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < kSelectors; ++k) {
            int i = round == 1 ? kSelectors - 1 - k : (k * 37) % kSelectors;
            ASSERT_EQ(send<long>(object, ("value" + std::to_string(i)).c_str()), i) << "round " << round;
        }
    }
}

// Answers through memory the number at the end of its selector's name: "rect17" gives 17.
DRect rectNumberInName(id, SEL cmd) {
    double n = static_cast<double>(std::strtol(sel_getName(cmd) + 4, nullptr, 10));
    return {{n, 0}, {0, n}};
}

// With a hundred selectors in one cache many share a home slot, so the
// trampolines walk past it; on the second pass every send must be found in
// the cache, by each entry point (the result in registers and through
// memory, to the receiver's class and to the superclass).
TEST_F(Dispatch, EveryEntryPointFindsSelectorsPastTheirHomeSlot) {
    Class top = makeClass("DProbeTop");
    Class below = makeClass("DProbeBelow", top);
    constexpr int kSelectors = 100;
    std::vector<SEL> values, rects;
    for (int i = 0; i < kSelectors; ++i) {
        values.push_back(objc::sel(("value" + std::to_string(i)).c_str()));
        rects.push_back(objc::sel(("rect" + std::to_string(i)).c_str()));
        objc::addMethod(top, sel_getName(values.back()), numberInName);
        objc::addMethod(top, sel_getName(rects.back()), rectNumberInName);
    }
    id object = instanceOf(below);
    objc_super super{object, below};
    auto plain = reinterpret_cast<long (*)(id, SEL)>(&objc_msgSend);
    auto stret = reinterpret_cast<DRect (*)(id, SEL)>(&objc_msgSend_stret);
    auto superPlain = reinterpret_cast<long (*)(objc_super*, SEL)>(&objc_msgSendSuper2);
    auto superStret = reinterpret_cast<DRect (*)(objc_super*, SEL)>(&objc_msgSendSuper2_stret);
    for (int pass = 0; pass < 2; ++pass) {
        std::uint64_t misses = objc_sendMissCount();
        for (int k = 0; k < kSelectors; ++k) {
            int i = (k * 37) % kSelectors;
            ASSERT_EQ(plain(object, values[i]), i) << "pass " << pass;
            ASSERT_EQ(stret(object, rects[i]).size.y, i) << "pass " << pass;
            ASSERT_EQ(superPlain(&super, values[i]), i) << "pass " << pass;
            ASSERT_EQ(superStret(&super, rects[i]).origin.x, i) << "pass " << pass;
        }
        if (pass == 1) {
            EXPECT_EQ(objc_sendMissCount(), misses) << "every selector found where the first pass cached it";
        }
    }
}

const char* answerA(id, SEL) { return "A"; }
const char* answerB(id, SEL) { return "B"; }
const char* answerC(id, SEL) { return "C"; }
const char* answerD(id, SEL) { return "D"; }

TEST_F(Dispatch, ChangesTakeEffectAtTheNextSend) {
    Class base = makeClass("DChangeBase");
    Class sub = makeClass("DChangeSub", base);
    objc::addMethod(base, "answer", answerA);
    id object = instanceOf(sub);
    EXPECT_STREQ(send<const char*>(object, "answer"), "A") << "found in the superclass, now cached in the subclass";
    method_setImplementation(class_getInstanceMethod(base, objc::sel("answer")), reinterpret_cast<IMP>(answerB));
    EXPECT_STREQ(send<const char*>(object, "answer"), "B");
    objc::addMethod(sub, "answer", answerC);
    EXPECT_STREQ(send<const char*>(object, "answer"), "C") << "an override hides the cached inherited method";
    class_replaceMethod(sub, objc::sel("answer"), reinterpret_cast<IMP>(answerD), "*@:");
    EXPECT_STREQ(send<const char*>(object, "answer"), "D");
    method_exchangeImplementations(class_getInstanceMethod(sub, objc::sel("answer")),
                                   class_getInstanceMethod(base, objc::sel("answer")));
    EXPECT_STREQ(send<const char*>(object, "answer"), "B");
    EXPECT_STREQ(send<const char*>(instanceOf(base), "answer"), "D");
}

DRect baseRect(id, SEL, double scale) { return {{scale, scale}, {scale, scale}}; }
Class superTop = nullptr;
DRect topRect(id self, SEL cmd, double scale) {
    DRect r = objc::sendSuper<DRect>(self, superTop, cmd, scale * 2);
    r.size.y += 1;
    return r;
}

TEST_F(Dispatch, SuperSendsThroughMemoryAndStraightThroughTheTrampoline) {
    Class base = makeClass("DSuperBase");
    Class middle = makeClass("DSuperMiddle", base);  // implements nothing: the search goes on up
    superTop = makeClass("DSuperTop", middle);
    objc::addMethod(base, "rect", baseRect);
    objc::addMethod(superTop, "rect", topRect);
    id object = instanceOf(superTop);
    for (int pass = 0; pass < 2; ++pass) {
        DRect r = send<DRect>(object, "rect", 1.5);
        EXPECT_EQ(r.origin.x, 3);
        EXPECT_EQ(r.size.y, 4);
    }
    // objc_super names the class making the call; the search starts above it.
    objc_super super{object, superTop};
    auto superSend = reinterpret_cast<DRect (*)(objc_super*, SEL, double)>(&objc_msgSendSuper2_stret);
    EXPECT_EQ(superSend(&super, objc::sel("rect"), 5).size.y, 5);
    auto superClassOf = reinterpret_cast<Class (*)(objc_super*, SEL)>(&objc_msgSendSuper2);
    EXPECT_EQ(superClassOf(&super, objc::sel("class")), superTop) << "the receiver stays the object";
    objc_super toNil{nil, superTop};
    EXPECT_EQ(superClassOf(&toNil, objc::sel("class")), nullptr);
}

TEST_F(Dispatch, UnknownSelectorsRaiseThroughEveryEntryPoint) {
    Class cls = makeClass("DUnknown");
    id object = instanceOf(cls);
    std::string prefix = std::string("-[") + class_getName(cls) + " ";
    struct Case {
        const char* what;
        void (*sendIt)(id);
        const char* selector;
    } cases[] = {
        {"plain", [](id o) { send(o, "noSuchThing"); }, "noSuchThing"},
        {"through memory", [](id o) { (void)send<DRect>(o, "noSuchRect"); }, "noSuchRect"},
        {"super", [](id o) { objc::sendSuper(o, object_getClass(o), "noSuchSuper"); }, "noSuchSuper"},
        {"super through memory",
         [](id o) { (void)objc::sendSuper<DRect>(o, object_getClass(o), "noSuchSuperRect"); }, "noSuchSuperRect"},
    };
    for (const Case& c : cases) {
        // Twice: the second time the cache already records the selector as unimplemented.
        for (int pass = 0; pass < 2; ++pass) {
            try {
                c.sendIt(object);
                ADD_FAILURE() << c.what << ": no exception";
            } catch (const objc::Exception& e) {
                EXPECT_EQ(e.name(), "NSInvalidArgumentException") << c.what;
                EXPECT_EQ(std::string(e.what()).rfind(prefix + c.selector + "]: unrecognized selector sent to instance", 0), 0u)
                    << c.what << ": " << e.what();
            }
        }
    }
    EXPECT_FALSE(objc::respondsTo(object, "noSuchOther"));
    EXPECT_THROW((void)send<DRect>(object, "noSuchOther"), objc::Exception) << "a cached absence, sent through memory";
}

// A stand-in NSString for OBJC_STR: the objc tests run without Foundation.
int stringsMade = 0;
struct FakeString : NSObject {
    const char* text = nullptr;
};
id fakeInit(FakeString* self, SEL, const char* text) {
    ++stringsMade;
    self->text = text;
    return self;
}

// Not a RuntimeTest: the strings OBJC_STR makes are kept for the process.
TEST(CallSiteCaches, MakeTheirValueOnce) {
    EXPECT_EQ(OBJC_SEL("cachedSelector"), objc::sel("cachedSelector"));
    auto lateClass = [] { return OBJC_CLASS("DLateClass"); };
    EXPECT_EQ(lateClass(), nil) << "not registered yet";
    Class late = objc_allocateClassPair(objc_getClass("NSObject"), "DLateClass", 0);
    objc_registerClassPair(late);
    EXPECT_EQ(lateClass(), objc::asId(late)) << "a missing class is asked for again";

    objc::ClassBuilder<FakeString>("NSString", "NSObject").method("initWithUTF8String:", fakeInit).registerClass();
    auto title = [] { return OBJC_STR("title"); };
    id first = title();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(title(), first);
    EXPECT_EQ(stringsMade, 1);
    EXPECT_STREQ(objc::storage<FakeString>(first)->text, "title");
    EXPECT_NE(OBJC_STR("title"), first) << "each call site keeps its own";
}

// A block laid out by hand, as a compiler lays one out.
struct HandBlock {
    Block_layout header;
    int* copies;
    int* disposals;
};
int handInvoke(HandBlock* block, int value) { return value + *block->copies * 100; }
void handCopy(void* destination, const void* source) {
    ++*static_cast<const HandBlock*>(source)->copies;
    (void)destination;
}
void handDispose(const void* block) { ++*static_cast<const HandBlock*>(block)->disposals; }
Block_descriptor handDescriptor{0, sizeof(HandBlock), handCopy, handDispose, "i12@?0i8"};

TEST_F(Dispatch, BlocksFollowTheBlockABI) {
    int copies = 0, disposals = 0;
    HandBlock onStack{{_NSConcreteStackBlock, BLOCK_HAS_COPY_DISPOSE | BLOCK_HAS_SIGNATURE, 0,
                       reinterpret_cast<void (*)(void*, ...)>(reinterpret_cast<void (*)()>(handInvoke)), &handDescriptor},
                      &copies, &disposals};
    auto* heap = static_cast<HandBlock*>(_Block_copy(&onStack));
    ASSERT_NE(heap, &onStack);
    EXPECT_EQ(heap->header.isa, static_cast<void*>(_NSConcreteMallocBlock));
    EXPECT_EQ(copies, 1) << "the copy helper ran once";
    id block = reinterpret_cast<id>(heap);
    EXPECT_STREQ(object_getClassName(block), "__NSMallocBlock__");
    EXPECT_EQ(objc::invokeBlock<int>(block, 5), 105) << "the compiler's signature, offsets and all, matches";
    EXPECT_THROW(objc::invokeBlock<int>(block, 5.0), objc::Exception);

    EXPECT_EQ(objc_retain(block), block);
    EXPECT_EQ(send<id>(block, "retain"), block);
    EXPECT_EQ(send<id>(block, "copy"), block) << "a heap block's copy is itself";
    EXPECT_EQ(objc_retainCount(block), 4u);
    objc_release(block);
    send(block, "release");
    send(block, "release");
    EXPECT_EQ(disposals, 0);
    objc_release(block);
    EXPECT_EQ(disposals, 1) << "the dispose helper ran with the last share";

    // A global block is never copied or counted.
    HandBlock global{{_NSConcreteGlobalBlock, BLOCK_IS_GLOBAL, 0,
                      reinterpret_cast<void (*)(void*, ...)>(reinterpret_cast<void (*)()>(handInvoke)), &handDescriptor},
                     &copies, &disposals};
    EXPECT_EQ(_Block_copy(&global), &global);
    objc_release(reinterpret_cast<id>(&global));
    EXPECT_EQ(objc::invokeBlock<int>(reinterpret_cast<id>(&global), 1), 101);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(disposals, 1);
}

}  // namespace

namespace {

long answerOne(id, SEL) { return 1; }
long answerTwo(id, SEL) { return 2; }
long answerSeven(id, SEL) { return 7; }

// What the cache does is visible in how often a send misses it. Straight
// through objc_msgSend: the checked layer's own look-ups would fill caches
// behind the trampoline's back.
long answerOf(id receiver) {
    return reinterpret_cast<long (*)(id, SEL)>(&objc_msgSend)(receiver, objc::sel("answer"));
}

TEST_F(Dispatch, CachedSendsHitAndAChangeClearsOnlyTheClassesBelowIt) {
    Class base = makeClass("DLocalBase");
    Class sub = makeClass("DLocalSub", base);
    Class other = makeClass("DLocalOther");
    objc::addMethod(base, "answer", answerOne);
    objc::addMethod(other, "answer", answerTwo);
    id inSub = instanceOf(sub);
    id inOther = instanceOf(other);
    EXPECT_EQ(answerOf(inSub), 1);
    EXPECT_EQ(answerOf(inOther), 2);
    std::uint64_t misses = objc_sendMissCount();
    for (int i = 0; i < 100; ++i) {
        answerOf(inSub);
        answerOf(inOther);
    }
    EXPECT_EQ(objc_sendMissCount(), misses) << "the trampoline finds what the runtime cached";

    objc::addMethod(base, "extra", answerSeven);
    EXPECT_EQ(answerOf(inOther), 2);
    EXPECT_EQ(objc_sendMissCount(), misses) << "an unrelated class keeps its cache";
    EXPECT_EQ(answerOf(inSub), 1);
    EXPECT_EQ(objc_sendMissCount(), misses + 1) << "a subclass of the changed class remisses";

    method_setImplementation(class_getInstanceMethod(other, objc::sel("answer")), reinterpret_cast<IMP>(answerSeven));
    misses = objc_sendMissCount();
    EXPECT_EQ(answerOf(inOther), 7);
    EXPECT_EQ(objc_sendMissCount(), misses) << "a new implementation needs no refill";
}

long lateRootAnswer(id, SEL) { return 42; }

TEST_F(Dispatch, AMethodAddedToTheRootReachesClassObjectsToo) {
    Class cls = makeClass("DLateRoot");
    id classObject = objc::asId(cls);
    const char* name = "dLateRootAnswer";
    EXPECT_FALSE(objc::respondsTo(classObject, name)) << "cached as unimplemented in the metaclass";
    EXPECT_FALSE(objc::respondsTo(instanceOf(cls), name));
    objc::addMethod(objc_getClass("NSObject"), name, lateRootAnswer);
    EXPECT_EQ(send<long>(classObject, name), 42) << "the root metaclass inherits the root's instance methods";
    EXPECT_EQ(send<long>(instanceOf(cls), name), 42);
}

}  // namespace
