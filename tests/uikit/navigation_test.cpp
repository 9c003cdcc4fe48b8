// Navigation stacks: pushes and pops, parents, lazy loading of the top view
// only on screen, `_layoutTopViewController` after every change, and the
// appearance callbacks.
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

class NavigationTest : public testing::Test {
protected:
    void SetUp() override { resetState(); }
};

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
        send(nav, "showViewController:sender:", c.get(), nil);
        EXPECT_EQ(stack(nav), (std::vector<id>{a, b, c}));
        EXPECT_EQ(send<id>(nav, "topViewController"), c.get());
        EXPECT_EQ(send<id>(nav, "visibleViewController"), c.get());
        EXPECT_EQ(send<id>(c, "parentViewController"), nav.get());
        EXPECT_THROW(send(nav, "pushViewController:animated:", b.get(), false), objc::Exception);

        EXPECT_EQ(send<id>(nav, "popViewControllerAnimated:", true), c.get());
        EXPECT_EQ(send<id>(c, "parentViewController"), nil);
        EXPECT_EQ(send<id>(c, "navigationController"), nil);

        id popped = send<id>(nav, "popToRootViewControllerAnimated:", false);
        EXPECT_EQ(ns::items(popped), (std::vector<id>{b}));
        EXPECT_EQ(stack(nav), (std::vector<id>{a}));

        send(nav, "setViewControllers:", ns::array({c.get(), b.get()}));
        EXPECT_EQ(stack(nav), (std::vector<id>{c, b}));
        EXPECT_EQ(send<id>(a, "parentViewController"), nil);
        send(nav, "setViewControllers:animated:", ns::array({}), false);
        EXPECT_TRUE(stack(nav).empty());
        EXPECT_EQ(send<id>(nav, "topViewController"), nil);
    });
}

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
        EXPECT_FALSE(send<bool>(a, "isViewLoaded"));
        EXPECT_TRUE(events().empty());
        id view = send<id>(a, "view");
        EXPECT_TRUE(send<bool>(a, "isViewLoaded"));
        EXPECT_EQ(send<id>(a, "view"), view) << "loaded once";
        EXPECT_EQ(events(), (std::vector<std::string>{"A loadView", "A viewDidLoad"}));
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(view, "frame"), uikit::screenBounds()));
    });
}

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
        send(send<id>(nav, "view"), "layoutIfNeeded");
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 3) << "each layout pass";
        EXPECT_FALSE(send<bool>(a, "isViewLoaded"));
        EXPECT_FALSE(send<bool>(b, "isViewLoaded"));

        auto window = showInWindow(nav);
        EXPECT_TRUE(send<bool>(b, "isViewLoaded"));
        EXPECT_FALSE(send<bool>(a, "isViewLoaded")) << "only the top view is loaded";
        id navView = send<id>(nav, "view");
        id bView = send<id>(b, "view");
        EXPECT_EQ(send<id>(bView, "superview"), navView);
        CGRect expected = CGRectMake(0, uikit::kNavigationBarHeight, uikit::kScreenWidth,
                                     uikit::kScreenHeight - uikit::kNavigationBarHeight);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), expected));
        EXPECT_EQ(send<id>(bView, "window"), window.get());
        send(nav, "setNavigationBarHidden:", true);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), uikit::screenBounds())) << "no bar, no gap";
        send(nav, "setNavigationBarHidden:animated:", false, true);
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(bView, "frame"), expected));

        int before = countEvents("nav _layoutTopViewController");
        send<id>(nav, "popViewControllerAnimated:", false);
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), before + 1);
        EXPECT_TRUE(send<bool>(a, "isViewLoaded"));
        EXPECT_EQ(send<id>(bView, "superview"), nil) << "the popped view leaves";
        EXPECT_EQ(send<id>(send<id>(a, "view"), "superview"), navView);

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

        events().clear();
        send(nav, "pushViewController:animated:", b.get(), true);
        // The new top's view loads at the layout between the "will" and the "did" callbacks.
        std::vector<std::string> seen;
        for (auto& e : events()) {
            if (e != "nav _layoutTopViewController") seen.push_back(e);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"A viewWillDisappear:", "B viewWillAppear:", "B loadView",
                                                  "B viewDidLoad", "A viewDidDisappear:", "B viewDidAppear:"}));

        send(window, "setRootViewController:", nil);
        events().clear();
        auto c = objc::adopt(makeController("C"));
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
        id item = send<id>(a, "navigationItem");
        EXPECT_EQ(send<id>(a, "navigationItem"), item);
        EXPECT_EQ(ns::text(send<id>(item, "title")), "A");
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

TEST_F(NavigationTest, OwnBackRecognizerAndInteractionController) {
    struct Case {
        long direction;
        NSUInteger edges;
    };
    for (Case c : {Case{0, 2}, Case{1, 8}}) {
        uikit::setLayoutDirection(c.direction);
        expectNoLeaks([&] {
            auto a = objc::adopt(makeController("A"));
            auto nav = objc::adopt(makeNavigation(a));
            id edge = send<id>(nav, "interactivePopGestureRecognizer");
            id interaction = send<id>(nav, "_cachedInteractionController");
            ASSERT_TRUE(uikit::isKindOf(edge, "UIScreenEdgePanGestureRecognizer"));
            EXPECT_EQ(send<NSUInteger>(edge, "edges"), c.edges);
            EXPECT_STREQ(object_getClassName(interaction), "_UINavigationInteractiveTransition");
            EXPECT_TRUE(objc::respondsTo(interaction, "handleNavigationTransition:"));
            EXPECT_EQ(send<id>(edge, "view"), nil) << "until the navigation controller's view loads";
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
        send(outer, "pushViewController:animated:", inner.get(), true);

        EXPECT_EQ(send<id>(pane, "navigationController"), inner.get());
        EXPECT_EQ(send<id>(inner, "navigationController"), outer.get());
        id paneView = send<id>(pane, "view");
        EXPECT_EQ(send<id>(paneView, "window"), window.get());
        EXPECT_EQ(send<id>(paneView, "superview"), send<id>(inner, "view"));
        EXPECT_EQ(countEvents("pane viewWillAppear:"), 1) << "appearance reaches the inner top";
        EXPECT_EQ(countEvents("pane viewDidAppear:"), 1);
        CGPoint origin = send<CGPoint>(paneView, "convertPoint:toView:", CGPointZero, nil);
        EXPECT_EQ(origin.y, 2 * uikit::kNavigationBarHeight) << "below both bars";

        // A later turn of the loop lays out what asked for it, and only that.
        events().clear();
        uikit::layoutPendingViews();
        int passes = countEvents("nav _layoutTopViewController");
        send(send<id>(inner, "view"), "setNeedsLayout");
        uikit::layoutPendingViews();
        EXPECT_GT(countEvents("nav _layoutTopViewController"), passes);
        events().clear();
        uikit::layoutPendingViews();
        EXPECT_EQ(countEvents("nav _layoutTopViewController"), 0) << "nothing pending";
        send(window, "setRootViewController:", nil);
    });
}

}  // namespace
