// The interactive pop, driven by real touches through the navigation
// controller's own edge recognizer (and by any pan wired to the interaction
// controller): finish or cancel by distance and velocity, mirrored in
// right-to-left layouts, the stack restored on cancel, and the pop reached
// through a message that a replacement sees.
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

constexpr double kWidth = uikit::kScreenWidth;
// Every touch keeps this height, so the drags are purely horizontal.
constexpr double kY = 400;

// One touch sample. Two neighbours give a velocity: (255 - 205) / (1.0 - 0.8) = 250 points a
// second.
struct Waypoint {
    double x;  // in a left-to-right layout; mirrored for right-to-left
    double t;
};

// The path must not be empty, because drive reads its first and last points unconditionally. The
// expected outcome holds for both layout directions, as mirroring changes neither distance nor
// speed.
struct PopCase {
    const char* name;
    std::vector<Waypoint> path;  // down at the first, moves through the middle, up at the last
    bool finishes;
};

// Progress is the distance over the width (375); velocity from the last two samples.
const PopCase kCases[] = {
    {"past half, slowly", {{5, 0}, {105, 0.4}, {205, 0.8}, {255, 1.0}}, true},            // 0.67, 250/s
    {"short and slow", {{5, 0}, {55, 0.5}, {105, 1.0}}, false},                           // 0.27, 100/s
    {"short flick", {{5, 0}, {55, 0.05}, {105, 0.1}}, true},                               // 0.27, 1000/s
    {"just under half, slowly", {{5, 0}, {100, 0.5}, {185, 1.0}}, false},                 // 0.48, 170/s
    {"far, but moving back", {{5, 0}, {305, 1.0}, {255, 1.1}}, false},                    // 0.67, -500/s
    {"far, stopped before lifting", {{5, 0}, {255, 1.0}, {255, 1.5}}, true},              // 0.67, 0/s
    {"near, stopped before lifting", {{5, 0}, {105, 1.0}, {105, 1.5}}, false},            // 0.27, 0/s
};

// Direction 1 is right-to-left: x = 5 becomes 370 there, just as close to the right edge as it was
// to the left one.
CGPoint at(const Waypoint& w, long direction) { return {direction == 1 ? kWidth - w.x : w.x, kY}; }

// The last waypoint is sent only as the lift, with no move before it. In the first case the touch
// goes down at 5, moves to 105 and 205 and is released at 255, so the lift itself supplies the
// last velocity sample.
void drive(id window, const std::vector<Waypoint>& path, long direction) {
    uikit::touchDown(window, at(path.front(), direction), path.front().t);
    // Comparing i + 1 with the size avoids subtracting from an unsigned number; a path of two
    // points gives no moves.
    for (std::size_t i = 1; i + 1 < path.size(); ++i) uikit::touchMove(window, at(path[i], direction), path[i].t);
    uikit::touchUp(window, at(path.back(), direction), path.back().t);
}

// The parameter is the layout direction, 0 for left-to-right and 1 for right-to-left.
class InteractivePopTest : public testing::TestWithParam<long> {
protected:
    void SetUp() override {
        resetState();
        uikit::setLayoutDirection(GetParam());
    }
    // The direction outlives the test object, so it goes back to left-to-right for whatever runs
    // next in the process.
    void TearDown() override { uikit::setLayoutDirection(0); }
};

TEST_P(InteractivePopTest, EdgeSwipeFinishesOrCancelsByDistanceAndVelocity) {
    long direction = GetParam();
    for (const PopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // One test body runs all the cases, so SetUp alone is not enough: the check below expects
        // a single recorded percent, and nothing else in the loop empties that list.
        resetState();
        uikit::setLayoutDirection(direction);
        expectNoLeaks([&] {
            auto a = objc::adopt(makeController("A"));
            auto b = objc::adopt(makeController("B"));
            auto nav = objc::adopt(makeNavigation(a));
            send(nav, "pushViewController:animated:", b.get(), false);
            auto window = showInWindow(nav);
            id navView = send<id>(nav, "view");
            id bView = send<id>(b, "view");
            // Drops what the push and the first appearance logged; otherwise B's first
            // viewDidAppear: would be counted with the one a cancelled pop sends.
            events().clear();

            drive(window, c.path, direction);

            EXPECT_EQ(countEvents("nav pop"), 1) << "exactly one pop, through the replaced method";
            // An ASSERT, because the next check indexes the list. A failure leaves only this
            // lambda, not the loop over the cases.
            ASSERT_EQ(transitionPercents().size(), 1u);
            // Measured to the point of release, not to the farthest one: "far, but moving back"
            // reaches 305 but lifts at 255, giving 250 / 375, about 0.67.
            double distance = std::abs(c.path.back().x - c.path.front().x);
            EXPECT_NEAR(transitionPercents()[0], std::min(1.0, distance / kWidth), 1e-9);
            if (c.finishes) {
                EXPECT_EQ(countEvents("nav finish"), 1);
                EXPECT_EQ(countEvents("nav cancel"), 0);
                EXPECT_EQ(stack(nav), (std::vector<id>{a}));
                EXPECT_EQ(send<id>(b, "parentViewController"), nil);
                EXPECT_EQ(send<id>(bView, "superview"), nil);
                EXPECT_EQ(send<id>(send<id>(a, "view"), "superview"), navView);
                EXPECT_EQ(send<CGRect>(send<id>(a, "view"), "frame").origin.x, 0) << "the screen below is in its place";
                EXPECT_EQ(countEvents("B viewDidDisappear:"), 1);
                EXPECT_EQ(countEvents("A viewDidAppear:"), 1);
            } else {
                // A cancelled pop swaps the appearance roles: B, on its way out, appears again,
                // and A, on its way in, disappears.
                EXPECT_EQ(countEvents("nav cancel"), 1);
                EXPECT_EQ(countEvents("nav finish"), 0);
                EXPECT_EQ(stack(nav), (std::vector<id>{a, b}));
                EXPECT_EQ(send<id>(b, "parentViewController"), nav.get());
                EXPECT_EQ(send<id>(bView, "superview"), navView);
                EXPECT_EQ(send<CGRect>(bView, "frame").origin.x, 0);
                EXPECT_EQ(send<id>(send<id>(a, "view"), "superview"), nil);
                EXPECT_EQ(countEvents("B viewDidAppear:"), 1);
                EXPECT_EQ(countEvents("A viewDidDisappear:"), 1);
            }
            // Empties the window while a, b and nav still have their owners here, inside the leak
            // check.
            send(window, "setRootViewController:", nil);
        });
    }
}

// Sends the touches one by one instead of through drive, because the checks fall between them,
// while the finger is still down.
TEST_P(InteractivePopTest, PoppedScreenFollowsTheFingerWhileTheStackIsAlreadyPopped) {
    long direction = GetParam();
    expectNoLeaks([&] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto nav = objc::adopt(makeNavigation(a));
        send(nav, "pushViewController:animated:", b.get(), false);
        auto window = showInWindow(nav);
        id bView = send<id>(b, "view");
        id aView = nil;

        uikit::touchDown(window, at({5, 0}, direction), 0);
        uikit::touchMove(window, at({25, 0.1}, direction), 0.1);
        EXPECT_EQ(stack(nav), (std::vector<id>{a})) << "the pop happened at began";
        EXPECT_TRUE(objc::storage<UINavigationController>(nav)->interactiveTransition);
        // Asked for only once the pan has begun, since the view message itself would load A's
        // view.
        aView = send<id>(a, "view");
        id navView = send<id>(nav, "view");
        EXPECT_EQ(send<id>(aView, "superview"), navView) << "the uncovered screen is laid out behind";
        EXPECT_EQ(send<id>(bView, "superview"), navView) << "the popped screen stays while it moves";
        std::vector<id> subviews = ns::items(send<id>(navView, "subviews"));
        // Subviews are ordered back to front, so the lower index is drawn behind.
        auto position = [&](id v) { return std::find(subviews.begin(), subviews.end(), v) - subviews.begin(); };
        EXPECT_LT(position(aView), position(bView));

        uikit::touchMove(window, at({125, 0.2}, direction), 0.2);
        // The sign of the pop's travel. After 5 to 125, B sits at 120 and A at -0.3 * (375 - 120)
        // = -76.5; right-to-left gives -120 and 76.5.
        const double back = direction == 1 ? -1 : 1;
        EXPECT_DOUBLE_EQ(send<CGRect>(bView, "frame").origin.x, 120 * back);
        // The screen below comes from 30% of the width behind, as far along as the popped one.
        EXPECT_DOUBLE_EQ(send<CGRect>(aView, "frame").origin.x, -0.3 * (kWidth - 120) * back);
        // This is 55 points behind the starting point, so B is held at 0 and A returns to its full
        // offset of 112.5 points.
        uikit::touchMove(window, at({-50, 0.3}, direction), 0.3);
        EXPECT_DOUBLE_EQ(send<CGRect>(bView, "frame").origin.x, 0) << "never past the leading edge";
        EXPECT_DOUBLE_EQ(send<CGRect>(aView, "frame").origin.x, -0.3 * kWidth * back);

        // Lifting where the finger already rests gives no velocity and no progress, so the pop
        // cancels.
        uikit::touchUp(window, at({-50, 0.4}, direction), 0.4);
        EXPECT_EQ(countEvents("nav cancel"), 1);
        EXPECT_FALSE(objc::storage<UINavigationController>(nav)->interactiveTransition);
        send(window, "setRootViewController:", nil);
    });
}

TEST_P(InteractivePopTest, AnyPanWiredToTheInteractionControllerDrivesThePop) {
    long direction = GetParam();
    expectNoLeaks([&] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto nav = objc::adopt(makeNavigation(a));
        send(nav, "pushViewController:animated:", b.get(), false);
        auto window = showInWindow(nav);
        id pan = send<id>(objc::cls("UIPanGestureRecognizer"), "alloc");
        pan = send<id>(pan, "initWithTarget:action:", send<id>(nav, "_cachedInteractionController"),
                       objc::sel("handleNavigationTransition:"));
        send(send<id>(b, "view"), "addGestureRecognizer:", pan);
        // The alloc reference is owned by this test and must be given up by hand, after the view
        // has taken the recognizer.
        objc_release(pan);

        // Covers 220 of 375 points, about 0.59, so the pop finishes on distance.
        drive(window, {{150, 0}, {250, 0.5}, {370, 1.0}}, direction);  // from the middle of the screen
        EXPECT_EQ(countEvents("nav finish"), 1);
        EXPECT_EQ(stack(nav), (std::vector<id>{a}));
        send(window, "setRootViewController:", nil);
    });
}

TEST_P(InteractivePopTest, RootOnlyStackDoesNotBegin) {
    long direction = GetParam();
    expectNoLeaks([&] {
        auto a = objc::adopt(makeController("A"));
        auto nav = objc::adopt(makeNavigation(a));
        auto window = showInWindow(nav);
        // At 295 of 375 points this drag would finish a pop if there were a second controller.
        drive(window, {{5, 0}, {150, 0.5}, {300, 1.0}}, direction);
        EXPECT_EQ(countEvents("nav pop"), 0);
        EXPECT_EQ(send<NSInteger>(send<id>(nav, "interactivePopGestureRecognizer"), "state"), uikit::GestureStateFailed);
        EXPECT_EQ(stack(nav), (std::vector<id>{a}));
        send(window, "setRootViewController:", nil);
    });
}

TEST_P(InteractivePopTest, SwipeFromTheTrailingEdgeIsNotABackSwipe) {
    long direction = GetParam();
    expectNoLeaks([&] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto nav = objc::adopt(makeNavigation(a));
        send(nav, "pushViewController:animated:", b.get(), false);
        auto window = showInWindow(nav);
        // Long enough to pass half the width, so only the starting edge and the direction of
        // travel can rule it out.
        drive(window, {{370, 0}, {200, 0.5}, {100, 1.0}}, direction);
        EXPECT_EQ(countEvents("nav pop"), 0);
        EXPECT_EQ(stack(nav), (std::vector<id>{a, b}));
        send(window, "setRootViewController:", nil);
    });
}

// The values are written as long to match the fixture's parameter type. The generated names must
// be unique and free of spaces or punctuation, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(LayoutDirections, InteractivePopTest, testing::Values(0L, 1L),
                         [](const testing::TestParamInfo<long>& info) {
                             return info.param == 1 ? std::string("RightToLeft") : std::string("LeftToRight");
                         });

}  // namespace
