// Navigation stacks: pushes and pops, parents, lazy loading of the top view
// only on screen, `_layoutTopViewController` after every change, and the
// appearance callbacks.
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

constexpr double kStatusBarHeight = 44;  // of this 375 x 812 screen


// The tests compare exact event lists and counts, so each one starts from a reset log.
class NavigationTest : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

// Runs without a window, so only the bookkeeping is exercised. The stack goes from A to A, B, C,
// back down to A, then to C, B and finally to nothing.
TEST_F(NavigationTest, StackOperationsKeepOrderParentsAndResults) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto c = objc::adopt(makeController("C"));
        auto nav = objc::adopt(makeNavigation(a));

        EXPECT_EQ(stack(nav), (std::vector<id>{a}));
        EXPECT_EQ(send<id>(a, "navigationController"), nav.get());
        EXPECT_EQ(send<id>(nav, "popViewControllerAnimated:", true), nil) << "a root-only stack pops nothing";

        send(nav, "pushViewController:animated:", b.get(), true);
        // Sent to a navigation controller, showViewController:sender: acts as a push, with C
        // landing on top of B.
        send(nav, "showViewController:sender:", c.get(), nil);
        EXPECT_EQ(stack(nav), (std::vector<id>{a, b, c}));
        EXPECT_EQ(send<id>(nav, "topViewController"), c.get());
        EXPECT_EQ(send<id>(nav, "visibleViewController"), c.get());
        EXPECT_EQ(send<id>(c, "parentViewController"), nav.get());
        // B is already in the stack, though not on top, and that is enough for a refusal. The pop
        // that follows still returns C, so the failed push left the top alone.
        EXPECT_THROW(send(nav, "pushViewController:animated:", b.get(), false), objc::Exception);

        EXPECT_EQ(send<id>(nav, "popViewControllerAnimated:", true), c.get());
        // Popping cuts the parent link, and navigationController, which is looked up through the
        // parents, becomes nil with it.
        EXPECT_EQ(send<id>(c, "parentViewController"), nil);
        EXPECT_EQ(send<id>(c, "navigationController"), nil);

        // The result holds the controllers that were removed, not the ones left: from A, B it is
        // just B.
        id popped = send<id>(nav, "popToRootViewControllerAnimated:", false);
        EXPECT_EQ(ns::items(popped), (std::vector<id>{b}));
        EXPECT_EQ(stack(nav), (std::vector<id>{a}));

        // Replaces the whole stack in the order given. C and B were popped earlier and may come
        // back, while A, left out of the new list, loses its parent.
        send(nav, "setViewControllers:", ns::array({c.get(), b.get()}));
        EXPECT_EQ(stack(nav), (std::vector<id>{c, b}));
        EXPECT_EQ(send<id>(a, "parentViewController"), nil);
        // The same controller twice is refused, and the stack stays as it was.
        EXPECT_THROW(send(nav, "setViewControllers:", ns::array({a.get(), b.get(), a.get()})), objc::Exception);
        EXPECT_EQ(stack(nav), (std::vector<id>{c, b}));
        // An empty list is accepted, unlike a pop at the root, which leaves the last controller in
        // place.
        send(nav, "setViewControllers:animated:", ns::array({}), false);
        EXPECT_TRUE(stack(nav).empty());
        EXPECT_EQ(send<id>(nav, "topViewController"), nil);
    });
}

// A plain controller has no stack of its own, so showing from A must reach the navigation
// controller that holds A and push there.
TEST_F(NavigationTest, PlainControllerShowsThroughItsNavigationController) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto loose = objc::adopt(makeController("loose"));
        auto nav = objc::adopt(makeNavigation(a));
        send(a, "showViewController:sender:", b.get(), a.get());
        EXPECT_EQ(stack(nav), (std::vector<id>{a, b}));
        send(loose, "showViewController:sender:", a.get(), nil);  // nowhere to show: nothing happens
        EXPECT_EQ(send<id>(loose, "parentViewController"), nil);
    });
}

TEST_F(NavigationTest, ViewLoadsLazilyThroughMessages) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        // isViewLoaded only reports; it must not trigger loading, which the empty event log
        // confirms.
        EXPECT_FALSE(send<bool>(a, "isViewLoaded"));
        EXPECT_TRUE(events().empty());
        // The first view message runs loadView and then viewDidLoad. Later ones return the same
        // object and log nothing, so the list below still has two entries.
        id view = send<id>(a, "view");
        EXPECT_TRUE(send<bool>(a, "isViewLoaded"));
        EXPECT_EQ(send<id>(a, "view"), view) << "loaded once";
        EXPECT_EQ(events(), (std::vector<std::string>{"A loadView", "A viewDidLoad"}));
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(view, "frame"), uikit::screenBounds()));
    });
}

// Follows one running count of layout calls: 1 after creation, 2 after the off-screen push, 3
// after a forced layout pass. The views of A and B stay unloaded through all of it.
TEST_F(NavigationTest, TopViewLoadsOnlyOnScreenAndLayoutFollowsEveryChange) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto nav = objc::adopt(makeNavigation(a));
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 1) << "the first push";

        // Off screen: the navigation controller's view exists, but not in a window.
        send<id>(nav, "view");
        send(nav, "pushViewController:animated:", b.get(), false);
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 2);
        // Forces a pass on a view that is in no window: the layout method is called, yet it must
        // not load the top controller's view.
        send(send<id>(nav, "view"), "layoutIfNeeded");
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 3) << "each layout pass";
        EXPECT_FALSE(send<bool>(a, "isViewLoaded"));
        EXPECT_FALSE(send<bool>(b, "isViewLoaded"));

        // Entering the window is what loads B's view. A is covered by B, so its view waits until
        // the pop further down.
        auto window = showInWindow(nav);
        EXPECT_TRUE(send<bool>(b, "isViewLoaded"));
        EXPECT_FALSE(send<bool>(a, "isViewLoaded")) << "only the top view is loaded";
        id navView = send<id>(nav, "view");
        id bView = send<id>(b, "view");
        EXPECT_EQ(send<id>(bView, "superview"), navView);
        // Below the bar, which sits below the status bar.
        const double below = kStatusBarHeight + uikit::kNavigationBarHeight;
        // The top view starts where the bar ends and fills the rest of the height, so its bottom
        // edge stays at the bottom of the screen.
        CGRect expected = CGRectMake(0, below, uikit::kScreenWidth, uikit::kScreenHeight - below);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), expected));
        EXPECT_EQ(send<id>(bView, "window"), window.get());
        // Toggling the bar must resize the view at once, as no layout is requested here before the
        // frame is checked.
        send(nav, "setNavigationBarHidden:", true);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), uikit::screenBounds())) << "no bar, no gap";
        send(nav, "setNavigationBarHidden:animated:", false, true);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), expected));

        // Showing the window and toggling the bar add layout calls that this test doesn't pin
        // down, so the exact checks restart from the count at this point.
        int before = countEvents("nav _layoutTopViewController");
        send<id>(nav, "popViewControllerAnimated:", false);
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), before + 1);
        EXPECT_TRUE(send<bool>(a, "isViewLoaded"));
        EXPECT_EQ(send<id>(bView, "superview"), nil) << "the popped view leaves";
        EXPECT_EQ(send<id>(send<id>(a, "view"), "superview"), navView);

        // B was popped just above and becomes the whole stack; the replacement costs one layout
        // call, like the pop, which makes two since the saved count.
        send(nav, "setViewControllers:", ns::array({b.get()}));
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), before + 2);
        send(window, "setRootViewController:", nil);
    });
}

TEST_F(NavigationTest, AppearanceCallbacksOnScreenOnly) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto b = objc::adopt(makeController("B"));
        auto nav = objc::adopt(makeNavigation(a));
        auto window = showInWindow(nav);
        EXPECT_EQ(countEvents("A viewWillAppear:"), 1);
        EXPECT_EQ(countEvents("A viewDidAppear:"), 1);

        // A has already appeared with the window, and those events would otherwise stand at the
        // head of the sequence compared below.
        events().clear();
        send(nav, "pushViewController:animated:", b.get(), true);
        // The new top's view loads at the layout between the "will" and the "did" callbacks.
        std::vector<std::string> seen;
        // Layout calls are left out because only the order of the appearance and loading callbacks
        // is fixed here, not how many layouts run among them.
        for (auto& e : events()) {
            if (e != "nav _layoutTopViewController") seen.push_back(e);
        }
        // Both "will" callbacks come first, the outgoing controller before the incoming one, and
        // both "did" callbacks come last in the same order.
        EXPECT_EQ(seen, (std::vector<std::string>{"A viewWillDisappear:", "B viewWillAppear:", "B loadView",
                                                  "B viewDidLoad", "A viewDidDisappear:", "B viewDidAppear:"}));

        send(window, "setRootViewController:", nil);
        // Clears whatever leaving the window logged, so that the push of C is compared alone.
        events().clear();
        auto c = objc::adopt(makeController("C"));
        // The push is animated, yet off screen it comes down to a single layout call.
        send(nav, "pushViewController:animated:", c.get(), true);
        EXPECT_EQ(events(), (std::vector<std::string>{"nav _layoutTopViewController"}))
            << "off screen: no appearance, no loading";
        EXPECT_FALSE(send<bool>(c, "isViewLoaded"));
    });
}

TEST_F(NavigationTest, ItemsBarAndTitles) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto nav = objc::adopt(makeNavigation(a));
        // The item is created once per controller. The bar and the callers share it, so a second
        // request must give the same object for changes to be seen.
        id item = send<id>(a, "navigationItem");
        EXPECT_EQ(send<id>(a, "navigationItem"), item);
        EXPECT_EQ(ns::text(send<id>(item, "title")), "A");
        // The item already exists at this point, so the new title has to be carried over to it and
        // not just read when it is created.
        send(a, "setTitle:", ns::string("Renamed"));
        EXPECT_EQ(ns::text(send<id>(item, "title")), "Renamed");
        auto titleView = objc::adopt(send<id>(objc::cls("UIView"), "new"));
        send(item, "setTitleView:", titleView.get());
        EXPECT_EQ(send<id>(item, "titleView"), titleView.get());
        send(item, "setRightBarButtonItem:", titleView.get());  // kept as given
        EXPECT_EQ(send<id>(item, "rightBarButtonItem"), titleView.get());

        id bar = send<id>(nav, "navigationBar");
        EXPECT_TRUE(uikit::isKindOf(bar, "UINavigationBar"));
        send(bar, "setPrefersLargeTitles:", true);
        EXPECT_TRUE(send<bool>(bar, "prefersLargeTitles"));
        send(bar, "setPrefersLargeTitles:", false);
        EXPECT_FALSE(send<bool>(bar, "prefersLargeTitles"));
    });
}

// The bar sits below the status bar and shows the top view controller's
// item: its title view centred in the bar (hosted as the bar's subview), the
// bar button items at the sides, leading and trailing by the layout
// direction. A change of the item shows at the next layout pass.
TEST_F(NavigationTest, BarHostsTheTopItemsTitleViewAndButtons) {
    for (long direction : {0L, 1L}) {
        SCOPED_TRACE(direction ? "right to left" : "left to right");
        uikit::setLayoutDirection(direction);
        // The direction is captured by value, so the lambda works on its own copy of the loop
        // variable.
        expectNoLeaks([direction] {
            auto a = objc::adopt(makeController("A"));
            auto b = objc::adopt(makeController("B"));
            auto nav = objc::adopt(makeNavigation(a));
            auto window = showInWindow(nav);
            id bar = send<id>(nav, "navigationBar");
            send(window, "layoutIfNeeded");
            // Converting to a nil view gives window coordinates, which makes the status bar's 44
            // points show up in y whatever view the bar is placed in.
            CGRect barFrame = send<CGRect>(bar, "convertRect:toView:", send<CGRect>(bar, "bounds"), nil);
            EXPECT_TRUE(CGRectEqualToRect(barFrame, CGRectMake(0, kStatusBarHeight, uikit::kScreenWidth, 44)));
            EXPECT_EQ(send<id>(bar, "topItem"), send<id>(a, "navigationItem"));

            // A title view without a size of its own takes the middle of the bar.
            id item = send<id>(b, "navigationItem");
            auto titleView = objc::adopt(send<id>(objc::cls("UIView"), "new"));
            // Set before the push, so the bar meets the title view when B's item becomes the top
            // one. With 16 points kept free on each side, the width is 375 - 32 = 343.
            send(item, "setTitleView:", titleView.get());
            send(nav, "pushViewController:animated:", b.get(), false);
            send(window, "layoutIfNeeded");
            EXPECT_EQ(send<id>(bar, "topItem"), item);
            EXPECT_EQ(send<id>(titleView, "superview"), bar);
            EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(titleView, "frame"),
                                          CGRectMake(16, 0, uikit::kScreenWidth - 32, 44)));

            // A right button shows at the trailing side; the title stays centred, clear of it.
            auto button = objc::adopt(send<id>(objc::alloc("UIBarButtonItem"), "initWithTitle:style:target:action:",
                                               ns::string("Respring"), NSInteger(0), nil, objc::sel("respring:")));
            send(item, "setRightBarButtonItem:", button.get());
            send(window, "layoutIfNeeded");
            // The button's view is found by elimination: whatever the bar hosts besides the title
            // view must belong to it.
            std::vector<CGRect> others;
            for (id sub : ns::items(send<id>(bar, "subviews"))) {
                if (sub != titleView.get()) others.push_back(send<CGRect>(sub, "frame"));
            }
            // Stops the lambda unless there is exactly one such view, since the next line reads
            // the first element.
            ASSERT_EQ(others.size(), 1u);
            CGRect side = others[0];
            EXPECT_GT(side.size.width, 0);
            EXPECT_DOUBLE_EQ(side.origin.y + side.size.height / 2, 22) << "centred in the bar's height";
            // The trailing side is the left one in right-to-left, so the button starts at 16; in
            // left-to-right it ends at 375 - 16 = 359.
            if (direction == 1) {
                EXPECT_DOUBLE_EQ(side.origin.x, 16);
            } else {
                EXPECT_DOUBLE_EQ(side.origin.x + side.size.width, uikit::kScreenWidth - 16);
            }
            CGRect title = send<CGRect>(titleView, "frame");
            // The title stays centred on the whole bar, at 187.5, and not on the space the button
            // leaves free.
            EXPECT_DOUBLE_EQ(title.origin.x + title.size.width / 2, uikit::kScreenWidth / 2);
            // Either order is accepted, because the button is to the right of the title in one
            // direction and to the left in the other.
            EXPECT_TRUE(title.origin.x + title.size.width <= side.origin.x ||
                        side.origin.x + side.size.width <= title.origin.x)
                << "the title keeps clear of the button";

            // Back to A: B's title view leaves the bar, A's title shows in a label.
            send<id>(nav, "popViewControllerAnimated:", false);
            send(window, "layoutIfNeeded");
            EXPECT_EQ(send<id>(titleView, "superview"), nil);
            std::vector<id> shown = ns::items(send<id>(bar, "subviews"));
            // A single subview means that both B's title view and its button have gone, leaving
            // only the label for A.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(ns::text(send<id>(shown[0], "text")), "A");
            send(window, "setRootViewController:", nil);
        });
    }
    // Back to left-to-right once both directions have run, as the setting is shared beyond this
    // test.
    uikit::setLayoutDirection(0);
}

// The edge follows the layout direction: mask 2 is the left edge for left-to-right, and 8 the
// right edge for right-to-left.
TEST_F(NavigationTest, OwnBackRecognizerAndInteractionController) {
    struct Case {
        long direction;
        NSUInteger edges;
    };
    for (Case c : {Case{0, 2}, Case{1, 8}}) {
        // Set before the navigation controller is made, so its recognizer is created under the
        // direction being checked.
        uikit::setLayoutDirection(c.direction);
        expectNoLeaks([&] {
            auto a = objc::adopt(makeController("A"));
            auto nav = objc::adopt(makeNavigation(a));
            id edge = send<id>(nav, "interactivePopGestureRecognizer");
            id interaction = send<id>(nav, "_cachedInteractionController");
            ASSERT_TRUE(uikit::isKindOf(edge, "UIScreenEdgePanGestureRecognizer"));
            EXPECT_EQ(send<NSUInteger>(edge, "edges"), c.edges);
            EXPECT_STREQ(object_getClassName(interaction), "_UINavigationInteractiveTransition");
            // This is the action that a pan of one's own can be wired to, with the interaction
            // controller as its target, to drive the same pop.
            EXPECT_TRUE(objc::respondsTo(interaction, "handleNavigationTransition:"));
            EXPECT_EQ(send<id>(edge, "view"), nil) << "until the navigation controller's view loads";
            // Loading the view is what attaches the recognizer, so the check for nil has to come
            // before this message.
            id view = send<id>(nav, "view");
            EXPECT_EQ(send<id>(edge, "view"), view);
            EXPECT_TRUE(send<bool>(send<id>(view, "gestureRecognizers"), "containsObject:", edge));
        });
    }
}

}  // namespace

namespace {

// The Settings app shows its panes in a navigation controller pushed onto another.
TEST_F(NavigationTest, NestedNavigationControllersShowTheInnerTop) {
    expectNoLeaks([] {
        auto root = objc::adopt(makeController("root"));
        auto pane = objc::adopt(makeController("pane"));
        auto outer = objc::adopt(makeNavigation(root));
        auto inner = objc::adopt(makeNavigation(pane));
        auto window = showInWindow(outer);
        events().clear();
        // The inner controller is an ordinary entry in the outer stack, so its view is placed
        // under the outer bar and the pane's view under the inner one.
        send(outer, "pushViewController:animated:", inner.get(), true);

        // The lookup stops at the nearest navigation controller: the pane finds the inner one, and
        // the inner one finds the outer one rather than itself.
        EXPECT_EQ(send<id>(pane, "navigationController"), inner.get());
        EXPECT_EQ(send<id>(inner, "navigationController"), outer.get());
        id paneView = send<id>(pane, "view");
        EXPECT_EQ(send<id>(paneView, "window"), window.get());
        EXPECT_EQ(send<id>(paneView, "superview"), send<id>(inner, "view"));
        EXPECT_EQ(countEvents("pane viewWillAppear:"), 1) << "appearance reaches the inner top";
        EXPECT_EQ(countEvents("pane viewDidAppear:"), 1);
        // The view's own origin in window coordinates adds up the offsets of both levels, which
        // its frame inside the inner view would not show.
        CGPoint origin = send<CGPoint>(paneView, "convertPoint:toView:", CGPointZero, nil);
        EXPECT_EQ(origin.y, kStatusBarHeight + 2 * uikit::kNavigationBarHeight) << "below the status bar and both bars";

        // A later turn of the loop lays out what asked for it, and only that.
        events().clear();
        // Works off any layout left over from the push, so the count saved next is a settled
        // baseline.
        uikit::layoutPendingViews();
        int passes = countEvents("nav _layoutTopViewController");
        // Only marks the view; the layout itself waits for the next call. The check asks for more
        // calls than before, not an exact number, as the event name doesn't tell the inner
        // controller from the outer.
        send(send<id>(inner, "view"), "setNeedsLayout");
        uikit::layoutPendingViews();
        EXPECT_GT(countEvents("nav _layoutTopViewController"), passes);
        events().clear();
        // The previous call used up the request, so a further turn with nothing marked must not
        // lay out again.
        uikit::layoutPendingViews();
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 0) << "nothing pending";
        send(window, "setRootViewController:", nil);
    });
}

}  // namespace
