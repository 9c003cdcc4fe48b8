// Views: the tree and its weak back pointers, hit testing, conversion between
// coordinate spaces, layout passes with the engine hook, and instant
// animations that are recorded.
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

// The view comes back with the reference from alloc, so a caller either wraps it in objc::adopt or
// calls objc_release itself. Otherwise it would outlive the test body.
id makeView(CGRect frame) {  // +1
    return send<id>(send<id>(objc::cls("UIView"), "alloc"), "initWithFrame:", frame);
}

class ViewTest : public testing::Test {
protected:
    void SetUp() override { resetState(); }
    // gtest runs TearDown even after a failed ASSERT has left the body early, so an engine
    // installed by one test cannot stay in place for the next.
    void TearDown() override { uikit::setLayoutEngine(nullptr); }
};

TEST_F(ViewTest, DefaultsAndGeometry) {
    expectNoLeaks([] {
        auto plain = objc::adopt(send<id>(objc::cls("UIView"), "new"));
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(plain, "frame"), CGRectZero));
        EXPECT_EQ(send<double>(plain, "alpha"), 1.0);
        EXPECT_TRUE(send<bool>(plain, "isUserInteractionEnabled"));
        EXPECT_TRUE(send<bool>(plain, "translatesAutoresizingMaskIntoConstraints"));
        EXPECT_FALSE(send<bool>(plain, "isHidden"));

        auto v = objc::adopt(makeView(CGRectMake(10, 20, 100, 50)));
        CGRect bounds = send<CGRect>(v, "bounds");
        EXPECT_TRUE(CGRectEqualToRect(bounds, CGRectMake(0, 0, 100, 50)));
        CGPoint center = send<CGPoint>(v, "center");
        // The center is the frame's origin plus half its size: 10 + 100 / 2 = 60 and 20 + 50 / 2 =
        // 45.
        EXPECT_EQ(center.x, 60);
        EXPECT_EQ(center.y, 45);
        send(v, "setCenter:", CGPointMake(100, 100));
        // Moving the center keeps the size and shifts the origin: 100 - 100 / 2 = 50 and 100 - 50
        // / 2 = 75.
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(v, "frame"), CGRectMake(50, 75, 100, 50)));
        std::string text = ns::text(send<id>(v, "description"));
        // The address differs from run to run, so only the text around it is matched.
        EXPECT_NE(text.find("<UIView: 0x"), std::string::npos) << text;
        EXPECT_NE(text.find("frame = (50 75; 100 50)"), std::string::npos) << text;
    });
}

TEST_F(ViewTest, TreeMovesViewsAndClearsBackPointers) {
    expectNoLeaks([] {
        auto first = objc::adopt(makeView(CGRectMake(0, 0, 100, 100)));
        auto second = objc::adopt(makeView(CGRectMake(0, 0, 100, 100)));
        // Held as a bare id because its creation reference is given up halfway through, which
        // leaves the tree as the only owner.
        id child = makeView(CGRectMake(0, 0, 10, 10));
        send(first, "addSubview:", child);
        send(second, "addSubview:", child);  // moves it
        objc_release(child);                 // now owned by `second` alone
        EXPECT_EQ(send<id>(child, "superview"), second.get());
        EXPECT_TRUE(ns::items(send<id>(first, "subviews")).empty());
        EXPECT_TRUE(send<bool>(child, "isDescendantOfView:", second.get()));
        // Taking `second` in would close a cycle, with each view inside the other, so the call
        // must leave the tree as it was.
        send(child, "addSubview:", second.get());  // a view cannot contain its ancestor
        EXPECT_EQ(send<id>(second, "superview"), nil);
        // Objects of the wrong kind are ignored rather than taken for views or recognizers.
        send(second, "addSubview:", ns::string("not a view"));
        send(second, "addGestureRecognizer:", ns::string("not a recognizer"));
        // The one entry is still `child`; the string was not added.
        EXPECT_EQ(ns::items(send<id>(second, "subviews")).size(), 1u);
        EXPECT_TRUE(ns::items(send<id>(second, "gestureRecognizers")).empty());

        // Both objects have an owner outside the inner block, so they outlive `parent`. Their
        // links back to it do not retain it and have to be cleared when it dies, or the reads
        // after the block would follow a dangling pointer.
        auto survivor = objc::adopt(makeView(CGRectZero));
        auto pan = objc::adopt(send<id>(objc::cls("UIPanGestureRecognizer"), "new"));
        {
            auto parent = objc::adopt(makeView(CGRectZero));
            send(parent, "addSubview:", survivor.get());
            send(parent, "addGestureRecognizer:", pan.get());
            EXPECT_EQ(send<id>(pan, "view"), parent.get());
        }
        EXPECT_EQ(send<id>(survivor, "superview"), nil) << "the dead parent is forgotten";
        EXPECT_EQ(send<id>(pan, "view"), nil);

        auto a = objc::adopt(makeView(CGRectZero));
        auto b = objc::adopt(makeView(CGRectZero));
        auto c = objc::adopt(makeView(CGRectZero));
        // `first` is empty at this point, since its only child moved to `second`, so the lists
        // compared below hold just a, b and c.
        send(first, "addSubview:", a.get());
        send(first, "addSubview:", b.get());
        send(first, "insertSubview:atIndex:", c.get(), NSInteger(0));
        // Subviews are listed from back to front, so index 0 puts c behind the two that were
        // there.
        EXPECT_EQ(ns::items(send<id>(first, "subviews")), (std::vector<id>{c, a, b}));
        send(first, "bringSubviewToFront:", c.get());
        // b is already a subview and is moved, not added twice. Bringing c to the front gave {a,
        // b, c}; placing b below a then gives {b, a, c}.
        send(first, "insertSubview:belowSubview:", b.get(), a.get());
        EXPECT_EQ(ns::items(send<id>(first, "subviews")), (std::vector<id>{b, a, c}));
        send(a, "removeFromSuperview");
        EXPECT_EQ(ns::items(send<id>(first, "subviews")), (std::vector<id>{b, c}));
    });
}

TEST_F(ViewTest, HitTestingSkipsViewsThatTakeNoTouches) {
    struct Case {
        const char* name;
        const char* setter;
        bool flag;
        double alpha;
        bool hitsChild;
    };
    // A null setter means that only alpha varies. The alphas 0.005 and 0.02 lie on either side of
    // the level below which a view takes no touches.
    const Case cases[] = {
        {"plain", nullptr, false, 1.0, true},
        {"hidden", "setHidden:", true, 1.0, false},
        {"no interaction", "setUserInteractionEnabled:", false, 1.0, false},
        {"transparent", nullptr, false, 0.005, false},
        {"faint but visible", nullptr, false, 0.02, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNoLeaks([&] {
            auto window = objc::adopt(send<id>(objc::cls("UIWindow"), "new"));
            auto child = objc::adopt(makeView(CGRectMake(100, 100, 50, 50)));
            auto grandchild = objc::adopt(makeView(CGRectMake(10, 10, 10, 10)));
            send(window, "addSubview:", child.get());
            send(child, "addSubview:", grandchild.get());
            if (c.setter) send(child, c.setter, c.flag);
            // Set in every case; 1.0 leaves the cases about flags fully opaque.
            send(child, "setAlpha:", c.alpha);
            // In the child's coordinates this is (25, 25), outside the grandchild's square from 10
            // to 20, so the child itself is the deepest hit. When the child is skipped, the window
            // behind it answers.
            id hit = send<id>(window, "hitTest:withEvent:", CGPointMake(125, 125), nil);
            EXPECT_EQ(hit, c.hitsChild ? child.get() : window.get());
            if (c.hitsChild) {
                // Here the point is (15, 15) in the child, inside the grandchild, which wins
                // because it is deeper.
                EXPECT_EQ(send<id>(window, "hitTest:withEvent:", CGPointMake(115, 115), nil), grandchild.get());
            }
            // The child covers 100 up to but not including 150 on both axes. A point at exactly
            // 150 therefore belongs to the window in every case.
            EXPECT_EQ(send<id>(window, "hitTest:withEvent:", CGPointMake(150, 150), nil), window.get())
                << "the far edges are outside";
        });
    }
}

TEST_F(ViewTest, ConversionFollowsFramesAndScrolledBounds) {
    expectNoLeaks([] {
        auto window = objc::adopt(send<id>(objc::cls("UIWindow"), "new"));
        auto scroller = objc::adopt(makeView(CGRectMake(0, 100, 375, 400)));
        auto row = objc::adopt(makeView(CGRectMake(20, 300, 300, 44)));
        send(window, "addSubview:", scroller.get());
        send(scroller, "addSubview:", row.get());
        send(scroller, "setBounds:", CGRectMake(0, 250, 375, 400));  // scrolled down by 250

        // A nil view stands for the window's coordinates.
        CGPoint inWindow = send<CGPoint>(row, "convertPoint:toView:", CGPointMake(5, 5), nil);
        EXPECT_EQ(inWindow.x, 25);
        // The point is at 300 + 5 = 305 inside the scroller. Taking off the bounds origin of 250
        // gives 55, and adding the scroller's own top of 100 gives 155.
        EXPECT_EQ(inWindow.y, 100 + 300 - 250 + 5);
        CGPoint back = send<CGPoint>(row, "convertPoint:fromView:", inWindow, window.get());
        EXPECT_EQ(back.x, 5);
        EXPECT_EQ(back.y, 5);
        // Hit testing has to apply the same shift as conversion: the scrolled row covers 150 to
        // 194 down the window, and the point is at 155.
        EXPECT_EQ(send<id>(window, "hitTest:withEvent:", inWindow, nil), row.get());
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(scroller, "frame"), CGRectMake(0, 100, 375, 400)))
            << "scrolling leaves the frame alone";
    });
}

// Shared by the engine lambda, which captures nothing, and the test that reads it. The ids are not
// retained, so they serve for comparison only while the views live, and the list is cleared before
// each recorded pass.
std::vector<id>& laidOut() {
    static std::vector<id> list;
    return list;
}

TEST_F(ViewTest, LayoutPassRunsTheEngineParentsFirst) {
    expectNoLeaks([] {
        laidOut().clear();
        auto root = objc::adopt(makeView(CGRectMake(0, 0, 300, 300)));
        auto left = objc::adopt(makeView(CGRectZero));
        auto right = objc::adopt(makeView(CGRectZero));
        auto leaf = objc::adopt(makeView(CGRectZero));
        send(root, "addSubview:", left.get());
        send(root, "addSubview:", right.get());
        send(left, "addSubview:", leaf.get());
        uikit::setLayoutEngine([](id view) { laidOut().push_back(view); });
        send(root, "layoutIfNeeded");
        // The walk goes depth first, so left's child comes before left's sibling.
        EXPECT_EQ(laidOut(), (std::vector<id>{root, left, leaf, right}));

        // Later passes lay out only what was marked since, however deep it sits.
        auto passAfter = [&](auto change) {
            laidOut().clear();
            change();
            send(root, "layoutIfNeeded");
            // The lambda's return type drops the reference, so the caller gets a copy that the
            // next clear() cannot empty.
            return laidOut();
        };
        EXPECT_EQ(passAfter([] {}), std::vector<id>{});
        // The pass starts at root and reaches leaf through left, yet neither of those was marked,
        // so the engine is not run for them.
        EXPECT_EQ(passAfter([&] { send(leaf, "setNeedsLayout"); }), std::vector<id>{leaf});
        // The size goes from 0 by 0 to 10 by 10, which marks the resized view but not its parent.
        EXPECT_EQ(passAfter([&] { send(right, "setFrame:", CGRectMake(0, 0, 10, 10)); }), std::vector<id>{right});
        // Moved, with the same size: nothing to lay out.
        EXPECT_EQ(passAfter([&] { send(right, "setFrame:", CGRectMake(5, 5, 10, 10)); }), std::vector<id>{});
        // Changing parents marks the old parent, the new one and the moved view; root stays
        // unmarked.
        EXPECT_EQ(passAfter([&] { send(right, "addSubview:", leaf.get()); }), (std::vector<id>{left, right, leaf}));
        // A subtree laid out on its own leaves the marks above it for the next pass.
        send(leaf, "setNeedsLayout");
        // leaf sits under right since the step before, so this pass lays it out and uses up its
        // mark. The pass from root then finds nothing to do.
        send(right, "layoutIfNeeded");
        EXPECT_EQ(passAfter([] {}), std::vector<id>{});
        uikit::setLayoutEngine(nullptr);
    });
}

TEST_F(ViewTest, AnimationsRunAtOnceAndAreRecorded) {
    expectNoLeaks([] {
        auto v = objc::adopt(makeView(CGRectZero));
        id view = v.get();
        // The block captures a plain pointer and so does not keep the view alive; `v` does that
        // for the whole body.
        id animations = objc::makeBlock([view] {
            send(view, "setAlpha:", 0.0);
            send(view, "setFrame:", CGRectMake(1, 2, 3, 4));
        });
        bool finished = false;
        // Capturing a local by reference works because the completion runs before the animate call
        // returns.
        id completion = objc::makeBlock([&finished](bool done) { finished = done; });
        send(objc::cls("UIView"), "animateWithDuration:animations:", 0.2, animations);
        EXPECT_EQ(send<double>(view, "alpha"), 0.0) << "no waiting: time is virtual";
        send(objc::cls("UIView"), "animateWithDuration:animations:completion:", 0.5, animations, completion);
        EXPECT_TRUE(finished);
        // makeBlock hands over a reference, and the blocks are used by both calls, so they are
        // released only now.
        objc_release(animations);
        objc_release(completion);
        send(view, "setAlpha:", 1.0);  // outside an animation: not counted

        // An ASSERT, because the lines after it index into the list.
        ASSERT_EQ(uikit::recordedAnimations().size(), 2u);
        EXPECT_EQ(uikit::recordedAnimations()[0].duration, 0.2);
        // One change for setAlpha: and one for setFrame:, the two messages in the block.
        EXPECT_EQ(uikit::recordedAnimations()[0].changes, 2);
        EXPECT_EQ(uikit::recordedAnimations()[1].duration, 0.5);
        uikit::clearRecordedAnimations();
        EXPECT_TRUE(uikit::recordedAnimations().empty());
    });
}

}  // namespace
