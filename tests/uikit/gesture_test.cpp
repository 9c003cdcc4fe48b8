// Recognizers under real touches: the pan's begin threshold, its delegate's
// veto, translation and velocity from timestamped touches, the edges of an
// edge pan, and the arbitration between recognizers of nested views.
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

class GestureTest : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// A window with one full-screen content view; recognizers go on `view`.
struct Stage {
    // Members are made in this order and destroyed in reverse, so the stage drops its view first
    // and its window last.
    objc::Strong<> window = objc::adopt(send<id>(objc::cls("UIWindow"), "new"));
    objc::Strong<> view = objc::adopt(send<id>(send<id>(objc::cls("UIView"), "alloc"), "initWithFrame:",
                                                uikit::screenBounds()));
    Stage() { send(window, "addSubview:", view.get()); }
};

// The action is fixed to handle:, so the target must answer it, as those from makeTarget() do. The
// result takes over the reference from alloc; the target stays the caller's to keep alive.
objc::Strong<> addRecognizer(id view, const char* className, id target) {
    id r = send<id>(send<id>(objc::cls(className), "alloc"), "initWithTarget:action:", target, objc::sel("handle:"));
    send(view, "addGestureRecognizer:", r);
    return objc::adopt(r);
}

TEST_F(GestureTest, PanBeginsAfterTenPointsAndReportsEveryChange) {
    expectNoLeaks([] {
        Stage stage;
        auto target = objc::adopt(makeTarget("pan"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        EXPECT_EQ(send<id>(pan, "view"), stage.view.get());

        uikit::touchDown(stage.window, {100, 100}, 0);
        // 9 points from the touch down, one short of the threshold, so the recognizer stays
        // undecided and sends nothing.
        uikit::touchMove(stage.window, {109, 100}, 0.1);
        EXPECT_EQ(send<NSInteger>(pan, "state"), uikit::GestureStatePossible);
        EXPECT_TRUE(events().empty());
        // The offset is 6 and 8, and the root of 36 + 64 is exactly 10, so the limit itself counts
        // as far enough.
        uikit::touchMove(stage.window, {106, 108}, 0.2);  // 10 points away, diagonally
        EXPECT_EQ(send<NSInteger>(pan, "state"), uikit::GestureStateBegan);
        uikit::touchMove(stage.window, {130, 90}, 0.3);
        CGPoint t = send<CGPoint>(pan, "translationInView:", stage.view.get());
        // Measured from the touch down at (100, 100), not from where the pan began at (106, 108):
        // 130 - 100 is 30 and 90 - 100 is -10.
        EXPECT_DOUBLE_EQ(t.x, 30);
        EXPECT_DOUBLE_EQ(t.y, -10);
        // Makes the current point (130, 90) the new origin, so the move to x = 140 reads as 10 and
        // not as 40.
        send(pan, "setTranslation:inView:", CGPointZero, stage.view.get());
        uikit::touchMove(stage.window, {140, 90}, 0.4);
        EXPECT_DOUBLE_EQ(send<CGPoint>(pan, "translationInView:", nil).x, 10) << "measured from the reset";
        CGPoint location = send<CGPoint>(pan, "locationInView:", stage.view.get());
        EXPECT_DOUBLE_EQ(location.x, 140);
        uikit::touchUp(stage.window, {140, 90}, 0.5);
        // One action for the begin at (106, 108), one for each of the two later moves and one for
        // the end. Setting the translation sends none.
        EXPECT_EQ(events(), (std::vector<std::string>{"pan state 1", "pan state 2", "pan state 2", "pan state 3"}));
    });
}

TEST_F(GestureTest, ShortDragIsNoPan) {
    expectNoLeaks([] {
        Stage stage;
        auto target = objc::adopt(makeTarget("pan"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        // Ends 8 right and 4 down, about 8.9 points away and under the threshold of 10, so lifting
        // the finger fails the pan.
        uikit::drag(stage.window, {100, 100}, {108, 104}, 0.2, 4);
        EXPECT_EQ(send<NSInteger>(pan, "state"), uikit::GestureStateFailed);
        EXPECT_TRUE(events().empty()) << "failing sends no action";
    });
}

TEST_F(GestureTest, DelegateIsAskedFirstAndMayVeto) {
    struct Case {
        const char* name;
        bool hasAnswer;
        bool answer;
        NSInteger finalState;
    };
    // A delegate that lacks the method must count as one that allows the begin.
    for (Case c : {Case{"veto", true, false, uikit::GestureStateFailed}, Case{"allow", true, true, uikit::GestureStateEnded},
                   Case{"delegate without the method", false, false, uikit::GestureStateEnded}}) {
        SCOPED_TRACE(c.name);
        events().clear();
        expectNoLeaks([&] {
            Stage stage;
            auto target = objc::adopt(makeTarget("pan"));
            auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
            auto delegate = objc::adopt(c.hasAnswer ? makeDelegate(c.answer, false) : makeSilentDelegate());
            send(pan, "setDelegate:", delegate.get());
            EXPECT_EQ(send<id>(pan, "delegate"), delegate.get());
            uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
            EXPECT_EQ(send<NSInteger>(pan, "state"), c.finalState);
            // The failed case must send no begin at all; a begin that is taken back later would
            // show here.
            EXPECT_EQ(countEvents("pan state 1"), c.finalState == uikit::GestureStateFailed ? 0 : 1);
        });
    }
}

// The delegate is a zeroing weak reference: a delegate that goes first leaves
// a recognizer that reports none and begins as one without a delegate would.
// The targets are not kept alive either, so the target outliving the test's
// own reference is up to its owner, as on the phone.
TEST_F(GestureTest, DelegateThatGoesAwayFirstLeavesNoDelegate) {
    expectNoLeaks([] {
        Stage stage;
        auto target = objc::adopt(makeTarget("pan"));
        std::int64_t beforeRecognizer = objc_liveObjectCount();
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        // The target was made before the first count, so the difference is the recognizer alone.
        EXPECT_EQ(objc_liveObjectCount(), beforeRecognizer + 1) << "the target is not retained";
        {
            // Answers no to beginning. If the recognizer still asked it after this scope, the drag
            // below would fail instead of ending.
            auto delegate = objc::adopt(makeDelegate(false, false));
            send(pan, "setDelegate:", delegate.get());
            EXPECT_EQ(send<id>(pan, "delegate"), delegate.get());
        }
        // The scope held the last reference, so the delegate is gone while its recognizer lives
        // on, and the property has to read nil.
        EXPECT_EQ(send<id>(pan, "delegate"), nil);
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
        EXPECT_EQ(send<NSInteger>(pan, "state"), uikit::GestureStateEnded);
        EXPECT_EQ(countEvents("pan state 1"), 1);
        // A delegate set again after that is kept and asked as before.
        auto veto = objc::adopt(makeDelegate(false, false));
        // The same recognizer is used again after ending. The new drag has to start it afresh, and
        // this time the veto counts.
        send(pan, "setDelegate:", veto.get());
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
        EXPECT_EQ(send<NSInteger>(pan, "state"), uikit::GestureStateFailed);
    });
}

// A delegate that looks at the velocity when asked, as a direction test does.
struct VelocityProbe : NSObject {
    // Zero until the delegate is asked, so the checks on it also fail if the question is never
    // put.
    CGPoint seen{};
};
bool probeShouldBegin(VelocityProbe* self, SEL, id recognizer) {
    // Read inside the question, before the pan has begun, because a delegate that decides by
    // direction needs the velocity at that moment.
    self->seen = send<CGPoint>(recognizer, "velocityInView:", send<id>(recognizer, "view"));
    return true;
}

TEST_F(GestureTest, VelocityComesFromTheTimestampsOfTheLastSamples) {
    // The class name can be registered only once in a process, but the test body may run more than
    // once, as with repeated runs.
    static bool defined = false;
    if (!defined) {
        objc::ClassBuilder<VelocityProbe>("VelocityProbe", "NSObject")
            .method("gestureRecognizerShouldBegin:", probeShouldBegin)
            .registerClass();
        defined = true;
    }
    expectNoLeaks([] {
        Stage stage;
        auto target = objc::adopt(makeTarget("pan"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        auto probe = objc::adopt(send<id>(objc::cls("VelocityProbe"), "new"));
        send(pan, "setDelegate:", probe.get());

        uikit::touchDown(stage.window, {100, 100}, 10.0);
        // 12 points in 0.04 s is 300 points a second, and 5 up is -125, since y grows downwards.
        // The move is 13 points long, enough to begin, so the delegate is asked here.
        uikit::touchMove(stage.window, {112, 95}, 10.04);  // begins here: 12 right, 5 up in 40 ms
        CGPoint asked = static_cast<VelocityProbe*>(probe.get())->seen;
        EXPECT_NEAR(asked.x, 300, 1e-6);
        EXPECT_NEAR(asked.y, -125, 1e-6);

        // 20 points in 0.1 s gives 200. Only the newest stretch counts: averaged from the touch
        // down it would be 32 points in 0.14 s, about 229.
        uikit::touchMove(stage.window, {132, 95}, 10.14);
        CGPoint v = send<CGPoint>(pan, "velocityInView:", stage.view.get());
        EXPECT_NEAR(v.x, 200, 1e-6);
        EXPECT_NEAR(v.y, 0, 1e-6);
        // No time has passed since the last sample, so the earlier 200 is kept.
        uikit::touchMove(stage.window, {132, 95}, 10.14);  // a repeated timestamp does not divide by zero
        EXPECT_NEAR(send<CGPoint>(pan, "velocityInView:", nil).x, 200, 1e-6);
        // The lift is a sample too: from 132 back to 122 in 0.1 s gives -100.
        uikit::touchUp(stage.window, {122, 95}, 10.24);
        EXPECT_NEAR(send<CGPoint>(pan, "velocityInView:", nil).x, -100, 1e-6);
    });
}

TEST_F(GestureTest, EdgePanBeginsOnlyForTouchesStartingAtItsEdges) {
    constexpr double W = uikit::kScreenWidth, H = uikit::kScreenHeight;
    struct Case {
        NSUInteger edges;
        CGPoint from;
        CGPoint to;
        bool begins;
    };
    // The edges are bits, as the rows show: 1 top, 2 left, 4 bottom, 8 right, so 2 | 8 accepts
    // either side. The zone is 20 points deep with its limit included: a start at x = 20 begins
    // and one at 21 does not. Each drag is far longer than the pan threshold, so the starting
    // point alone decides.
    const Case cases[] = {
        {2, {5, 400}, {150, 400}, true},           // left edge
        {2, {20, 400}, {150, 400}, true},          // at the limit of the zone
        {2, {21, 400}, {150, 400}, false},
        {2, {W - 5, 400}, {200, 400}, false},      // the other side
        {8, {W - 5, 400}, {200, 400}, true},       // right edge
        {8, {5, 400}, {150, 400}, false},
        {1, {180, 3}, {180, 200}, true},           // top
        {4, {180, H - 3}, {180, 500}, true},       // bottom
        {4, {180, 3}, {180, 200}, false},
        {2 | 8, {W - 5, 400}, {200, 400}, true},   // either of two edges
        {0, {5, 400}, {150, 400}, false},          // no edges at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edges " << c.edges << " from " << c.from.x << "," << c.from.y);
        // The rows share one event list, so it is emptied for each; otherwise a begin from an
        // earlier row would be counted again.
        events().clear();
        expectNoLeaks([&] {
            Stage stage;
            auto target = objc::adopt(makeTarget("edge"));
            auto edge = addRecognizer(stage.view, "UIScreenEdgePanGestureRecognizer", target);
            send(edge, "setEdges:", c.edges);
            EXPECT_EQ(send<NSUInteger>(edge, "edges"), c.edges);
            uikit::drag(stage.window, c.from, c.to, 0.3, 6);
            EXPECT_EQ(countEvents("edge state 1"), c.begins ? 1 : 0);
            // A touch that starts outside the zone has to leave the recognizer failed, not merely
            // undecided.
            EXPECT_EQ(send<NSInteger>(edge, "state"), c.begins ? uikit::GestureStateEnded : uikit::GestureStateFailed);
        });
    }
}

TEST_F(GestureTest, DeepestRecognizerWinsUnlessADelegateAllowsBoth) {
    struct Case {
        const char* name;
        bool innerAllows;  // the inner recognizer's delegate answers the simultaneity question with this
        bool outerAllows;
        bool outerBegins;
    };
    // One yes is enough, whichever side it comes from: the outer pan begins if either delegate
    // allows both, and the fourth case, where both do, is not tried.
    for (Case c : {Case{"nobody allows", false, false, false}, Case{"inner's delegate allows", true, false, true},
                   Case{"outer's delegate allows", false, true, true}}) {
        SCOPED_TRACE(c.name);
        events().clear();
        expectNoLeaks([&] {
            Stage stage;
            // Covers 50 to 250 on both axes, so the drag from (100, 100) to (200, 150) stays
            // inside. The inner view is hit, and the outer recognizer takes part through the
            // view's parent.
            auto inner = objc::adopt(send<id>(send<id>(objc::cls("UIView"), "alloc"), "initWithFrame:",
                                              CGRectMake(50, 50, 200, 200)));
            send(stage.view, "addSubview:", inner.get());
            auto innerTarget = objc::adopt(makeTarget("inner"));
            auto outerTarget = objc::adopt(makeTarget("outer"));
            // Being added before the inner one shows that depth in the view tree decides, and not
            // the order of adding.
            auto outer = addRecognizer(stage.view, "UIPanGestureRecognizer", outerTarget);  // added first
            auto innerPan = addRecognizer(inner, "UIPanGestureRecognizer", innerTarget);
            // Both delegates allow the begin itself, so what stops the outer pan can only be the
            // answer about sharing.
            auto innerDelegate = objc::adopt(makeDelegate(true, c.innerAllows));
            auto outerDelegate = objc::adopt(makeDelegate(true, c.outerAllows));
            send(innerPan, "setDelegate:", innerDelegate.get());
            send(outer, "setDelegate:", outerDelegate.get());

            uikit::drag(stage.window, {100, 100}, {200, 150}, 0.5, 5);
            EXPECT_EQ(countEvents("inner state 1"), 1) << "the hit view's recognizer is offered the begin first";
            EXPECT_EQ(countEvents("outer state 1"), c.outerBegins ? 1 : 0);
            // The loser has to end up failed, so it cannot begin later in the same drag.
            EXPECT_EQ(send<NSInteger>(outer, "state"), c.outerBegins ? uikit::GestureStateEnded : uikit::GestureStateFailed);
        });
    }
}

TEST_F(GestureTest, SimultaneityIsAskedOnlyOfDelegatesThatAnswer) {
    expectNoLeaks([] {
        Stage stage;
        auto aTarget = objc::adopt(makeTarget("a"));
        auto bTarget = objc::adopt(makeTarget("b"));
        auto a = addRecognizer(stage.view, "UIPanGestureRecognizer", aTarget);
        auto b = addRecognizer(stage.view, "UIPanGestureRecognizer", bTarget);
        // One delegate serves both recognizers and has no method for either question. Beginning is
        // then allowed and sharing is not: a missing answer means yes to the first and no to the
        // second.
        auto silent = objc::adopt(makeSilentDelegate());
        send(a, "setDelegate:", silent.get());
        send(b, "setDelegate:", silent.get());
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
        // Neither view is deeper here, so the order of adding breaks the tie.
        EXPECT_EQ(countEvents("a state 1"), 1) << "same view: in the order they were added";
        EXPECT_EQ(countEvents("b state 1"), 0);
        EXPECT_EQ(send<NSInteger>(b, "state"), uikit::GestureStateFailed);
    });
}

TEST_F(GestureTest, RemovedOrDisabledRecognizersGetNoTouches) {
    expectNoLeaks([] {
        Stage stage;
        auto target = objc::adopt(makeTarget("pan"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        send(pan, "setEnabled:", false);
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
        // Enabled again before it is removed, so the second drag tests the removal alone and not
        // the disabled state.
        send(pan, "setEnabled:", true);
        send(stage.view, "removeGestureRecognizer:", pan.get());
        EXPECT_EQ(send<id>(pan, "view"), nil);
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 5);
        // One check covers both drags, since nothing clears the list between them.
        EXPECT_TRUE(events().empty());
    });
}

// Taps reach the nearest view that takes them, and only when no recognizer began.
struct TapCounter : UIView {
    int taps = 0;
};
// Counts calls only; which view gets the call is up to the search that starts at the view under
// the finger.
void countTap(TapCounter* self, SEL) { ++self->taps; }

TEST_F(GestureTest, TapsGoToTheNearestViewThatTakesThem) {
    // Guards the registration for the same reason as in the velocity test.
    static bool defined = false;
    if (!defined) {
        objc::ClassBuilder<TapCounter>("TapCounterView", "UIView").method("_handleTap", countTap).registerClass();
        defined = true;
    }
    expectNoLeaks([] {
        Stage stage;
        auto control = objc::adopt(send<id>(send<id>(objc::cls("TapCounterView"), "alloc"), "initWithFrame:",
                                            CGRectMake(10, 10, 100, 100)));
        auto label = objc::adopt(send<id>(send<id>(objc::cls("UIView"), "alloc"), "initWithFrame:",
                                          CGRectMake(10, 10, 50, 50)));
        send(stage.view, "addSubview:", control.get());
        send(control, "addSubview:", label.get());
        // A borrowed pointer, valid as long as the control above is held.
        auto* counter = static_cast<TapCounter*>(control.get());

        // The label's frame is relative to the control, so it covers 20 to 70 in the window and is
        // the view hit at (30, 30). It counts no taps, so the tap has to climb to its parent.
        uikit::tap(stage.window, {30, 30});  // hits the label inside the control
        EXPECT_EQ(counter->taps, 1);
        uikit::tap(stage.window, {300, 300});  // outside the control
        EXPECT_EQ(counter->taps, 1);
        // The finger moves 5 right and 3 down, about 5.8 points, and lifts inside the label.
        uikit::drag(stage.window, {30, 30}, {35, 33}, 0.1, 2);  // a little slop is still a tap
        EXPECT_EQ(counter->taps, 2);

        auto target = objc::adopt(makeTarget("pan"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", target);
        // Lifts at (90, 30), still inside the control, which reaches to 110. The missing tap is
        // therefore due to the pan that began, not to where the finger left.
        uikit::drag(stage.window, {30, 30}, {90, 30}, 0.3, 3);
        EXPECT_EQ(counter->taps, 2) << "a drag that became a pan is no tap";
    });
}

TEST_F(GestureTest, EveryTargetGetsTheAction) {
    expectNoLeaks([] {
        Stage stage;
        auto first = objc::adopt(makeTarget("first"));
        auto second = objc::adopt(makeTarget("second"));
        auto pan = addRecognizer(stage.view, "UIPanGestureRecognizer", first);
        send(pan, "addTarget:action:", second.get(), objc::sel("handle:"));
        // With a single step the one move begins the pan and the lift ends it, so no state 2 comes
        // between.
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 1);
        // Each state goes to all targets, in the order they were added, before the next state is
        // sent.
        EXPECT_EQ(events(), (std::vector<std::string>{"first state 1", "second state 1", "first state 3", "second state 3"}));
        // Target and action together name the entry to remove, so the second target with the same
        // action keeps getting its calls.
        send(pan, "removeTarget:action:", first.get(), objc::sel("handle:"));
        events().clear();
        uikit::drag(stage.window, {100, 100}, {200, 100}, 0.5, 1);
        EXPECT_EQ(events(), (std::vector<std::string>{"second state 1", "second state 3"}));
    });
}

}  // namespace
