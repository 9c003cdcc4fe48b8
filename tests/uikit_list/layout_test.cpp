// Layout constraints: the rectangles that the settings pane's title view and
// header get from their edge constraints, in both layout directions, and the
// lifetime rules around constraints.
#include <string>
#include <vector>

#include "Foundation/NSCollections.h"
#include "ListTestSupport.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIView.h"
#include "objc/define.h"

using objc::send;

namespace {

// alloc and init hand back one owned reference, and adopt takes it over without retaining again.
// The view is therefore released when the returned Strong goes out of scope, unless a superview
// still holds it.
objc::Strong<> makeView(const char* cls, CGRect frame) {
    return objc::adopt(send<id>(objc::alloc(cls), "initWithFrame:", frame));
}

// The selector is the anchor's name itself, which lets pinEdges pick anchors from a table of
// strings. A misspelt name compiles and shows up only when the message is sent.
id anchor(id view, const char* name) { return send<id>(view, name); }

// child.edge = parent.edge + constant, for the four edges in this order.
id pinEdges(id child, id parent, double top, double leading, double trailing, double bottom) {
    // Position in this array decides position in the returned array. Callers count on that: index
    // 0 is the top constraint, and two tests below change its constant through ns::at(constraints,
    // 0).
    const char* edges[] = {"topAnchor", "leadingAnchor", "trailingAnchor", "bottomAnchor"};
    // Each constant is added to the parent's edge, so insets at the trailing and bottom edges are
    // negative: in a parent 200 high, bottom -40 puts the child's bottom at 160.
    double constants[] = {top, leading, trailing, bottom};
    std::vector<id> constraints;
    for (int i = 0; i < 4; ++i) {
        // A zero constant goes through the selector that takes none, so the cases exercise both
        // forms. The title icon mixes them: 7 and -7 are passed as constants, while its leading
        // and trailing pins use the shorter selector.
        constraints.push_back(constants[i] == 0
                                  ? send<id>(anchor(child, edges[i]), "constraintEqualToAnchor:", anchor(parent, edges[i]))
                                  : send<id>(anchor(child, edges[i]), "constraintEqualToAnchor:constant:",
                                             anchor(parent, edges[i]), constants[i]));
    }
    return ns::array(constraints);
}

// The comparison is exact, with no tolerance, so expected values have to be ones the layout
// arithmetic reaches without rounding. A mismatch is recorded but doesn't stop the test, and the
// checks after it still run.
void expectFrame(id view, CGRect expected) {
    CGRect f = send<CGRect>(view, "frame");
    EXPECT_TRUE(CGRectEqualToRect(f, expected)) << "got (" << f.origin.x << ", " << f.origin.y << ", " << f.size.width
                                                << ", " << f.size.height << ")";
}

// The layout direction is shared by the whole process, so a test that changes it must put it back.
// Tying that to a scope restores it even when the test leaves the scope early.
struct LayoutDirection {
    // The initializer list runs before the body, so previous holds the old direction and not the
    // one being set.
    explicit LayoutDirection(long direction) : previous(uikit::layoutDirection()) { uikit::setLayoutDirection(direction); }
    ~LayoutDirection() { uikit::setLayoutDirection(previous); }
    long previous;
};

}  // namespace

// The header image in a 375 by 200 parent spans 10 to 365 across and 40 to 160 down, which gives
// 355 by 120. Its side insets are equal, and the title cases have none, so one expected rectangle
// serves both directions. A mix-up of leading and trailing would go unnoticed here; the next test
// covers that.
TEST(NSLayoutConstraint, EdgePinsGiveThePanesRectangles) {
    struct Case {
        const char* name;
        // The title cases put the parent at x 87 and still expect the child at x 0, because a
        // frame is expressed in its superview's coordinates.
        CGRect parent;
        double top, leading, trailing, bottom;
        CGRect expected;
    } cases[] = {
        {"header image", CGRectMake(0, 0, 375, 200), 40, 10, -10, -40, CGRectMake(10, 40, 355, 120)},
        {"header image, narrower table", CGRectMake(0, 0, 320, 200), 40, 10, -10, -40, CGRectMake(10, 40, 300, 120)},
        {"title label", CGRectMake(87, 0, 200, 44), 0, 0, 0, 0, CGRectMake(0, 0, 200, 44)},
        {"title icon", CGRectMake(87, 0, 200, 44), 7, 0, 0, -7, CGRectMake(0, 7, 200, 30)},
    };
    for (long direction : {0L, 1L}) {
        // This has to stay in scope until layoutIfNeeded has run, since leading and trailing are
        // resolved against the current direction.
        LayoutDirection layout(direction);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (direction ? ", right to left" : ", left to right"));
            expectNoLeaks([&] {
                auto parent = makeView("UIView", c.parent);
                // The starting 10 by 10 frame matches none of the expected rectangles, so a layout
                // pass that did nothing can't pass by accident.
                auto child = makeView("UIImageView", CGRectMake(0, 0, 10, 10));
                // Constraints place only views that have this turned off. The end of
                // DirectFramesLastUntilTheNextLayoutPass shows a view with it on keeping its
                // frame.
                send(child.get(), "setTranslatesAutoresizingMaskIntoConstraints:", false);
                // The child joins the parent before activation because UIKit requires both views
                // of an active constraint to share an ancestor.
                send(parent.get(), "addSubview:", child.get());
                send(objc::cls("NSLayoutConstraint"), "activateConstraints:",
                     pinEdges(child.get(), parent.get(), c.top, c.leading, c.trailing, c.bottom));
                expectFrame(child.get(), CGRectMake(0, 0, 10, 10));  // nothing moves before layout
                send(parent.get(), "layoutIfNeeded");
                expectFrame(child.get(), c.expected);
            });
        }
    }
}

TEST(NSLayoutConstraint, LeadingIsTheRightEdgeInRightToLeftLayouts) {
    struct Case {
        long direction;
        double leading;  // child.leading = parent.leading + leading, width 50
        // Right to left, the constant is measured inwards from the right edge: leading 10 puts the
        // child's right edge at 365, and taking off the width of 50 gives x 315. With -5 the right
        // edge is 380 and x is 330, so the child sticks out of the parent and is not clamped.
        double x;
    } cases[] = {{0, 10, 10}, {1, 10, 375 - 10 - 50}, {0, -5, -5}, {1, -5, 375 + 5 - 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction) + ", leading " + std::to_string(c.leading));
        LayoutDirection layout(c.direction);
        expectNoLeaks([&] {
            auto parent = makeView("UIView", CGRectMake(0, 0, 375, 100));
            // Starting from an empty frame means that the 50 by 20 size checked below can come
            // only from the width and height constraints.
            auto child = makeView("UIView", CGRectZero);
            send(child.get(), "setTranslatesAutoresizingMaskIntoConstraints:", false);
            send(parent.get(), "addSubview:", child.get());
            send(objc::cls("NSLayoutConstraint"), "activateConstraints:",
                 ns::array({send<id>(anchor(child.get(), "leadingAnchor"), "constraintEqualToAnchor:constant:",
                                     anchor(parent.get(), "leadingAnchor"), c.leading),
                            send<id>(anchor(child.get(), "widthAnchor"), "constraintEqualToConstant:", 50.0),
                            send<id>(anchor(child.get(), "topAnchor"), "constraintEqualToAnchor:",
                                     anchor(parent.get(), "topAnchor")),
                            send<id>(anchor(child.get(), "heightAnchor"), "constraintEqualToConstant:", 20.0)}));
            send(parent.get(), "layoutIfNeeded");
            expectFrame(child.get(), CGRectMake(c.x, 0, 50, 20));
        });
    }
}

// The caption's top depends on the badge's bottom edge, so the badge must be placed before the
// caption's position can be worked out.
TEST(NSLayoutConstraint, CentresSizesAndSiblings) {
    expectNoLeaks([] {
        auto parent = makeView("UIView", CGRectMake(0, 0, 300, 200));
        auto badge = makeView("UIView", CGRectZero);
        auto caption = makeView("UILabel", CGRectZero);
        for (id v : {badge.get(), caption.get()}) {
            send(v, "setTranslatesAutoresizingMaskIntoConstraints:", false);
            send(parent.get(), "addSubview:", v);
        }
        send(objc::cls("NSLayoutConstraint"), "activateConstraints:",
             ns::array({
                 send<id>(anchor(badge.get(), "centerXAnchor"), "constraintEqualToAnchor:", anchor(parent.get(), "centerXAnchor")),
                 send<id>(anchor(badge.get(), "centerYAnchor"), "constraintEqualToAnchor:constant:",
                          anchor(parent.get(), "centerYAnchor"), -20.0),
                 send<id>(anchor(badge.get(), "widthAnchor"), "constraintEqualToConstant:", 100.0),
                 send<id>(anchor(badge.get(), "heightAnchor"), "constraintEqualToAnchor:multiplier:",
                          anchor(badge.get(), "widthAnchor"), 0.5),  // not solved: the height stays
                 // The caption hangs below the badge, as wide as the parent less 20 a side.
                 send<id>(anchor(caption.get(), "topAnchor"), "constraintEqualToAnchor:constant:",
                          anchor(badge.get(), "bottomAnchor"), 8.0),
                 send<id>(anchor(caption.get(), "leftAnchor"), "constraintEqualToAnchor:constant:",
                          anchor(parent.get(), "leftAnchor"), 20.0),
                 send<id>(anchor(parent.get(), "rightAnchor"), "constraintEqualToAnchor:constant:",
                          anchor(caption.get(), "rightAnchor"), 20.0),  // held by the parent, about the child
                 send<id>(anchor(caption.get(), "heightAnchor"), "constraintEqualToConstant:", 30.0),
             }));
        send(parent.get(), "layoutIfNeeded");
        // The parent's centre is (150, 100). A width of 100 gives x 100, and the centre offset of
        // -20 with a height still at 0 gives y 80. Had the multiplier been applied, the height
        // would be 50 and y would be 55.
        expectFrame(badge.get(), CGRectMake(100, 80, 100, 0));
        // The top is the badge's bottom at 80 plus 8. The parent's right edge, 300, equals the
        // caption's right edge plus 20, so the caption ends at 280 and is 260 wide from x 20.
        expectFrame(caption.get(), CGRectMake(20, 88, 260, 30));
    });
}

TEST(NSLayoutConstraint, DirectFramesLastUntilTheNextLayoutPass) {
    expectNoLeaks([] {
        auto header = makeView("UIView", CGRectMake(0, 0, 375, 200));
        auto image = makeView("UIImageView", CGRectMake(0, 0, 200, 200));
        send(image.get(), "setTranslatesAutoresizingMaskIntoConstraints:", false);
        send(header.get(), "addSubview:", image.get());
        id constraints = pinEdges(image.get(), header.get(), 40, 10, -10, -40);
        // constraints is a plain pointer that owns nothing. This reference keeps the array, and
        // the constraints in it, usable after they are deactivated, so the same ones can be
        // activated again near the end.
        objc::Strong<> keep = objc::retain(constraints);
        send(objc::cls("NSLayoutConstraint"), "activateConstraints:", constraints);
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(10, 40, 355, 120));

        // A scroll effect sets the frame itself; the constraints stay active.
        send(image.get(), "setFrame:", CGRectMake(10, -96, 355, 256));
        // The frame set by hand keeps the bottom edge at 160, as the constraints had it, but moves
        // the top up to -96, outside the header.
        expectFrame(image.get(), CGRectMake(10, -96, 355, 256));
        for (id c : ns::items(constraints)) EXPECT_TRUE(send<bool>(c, "isActive"));
        // It stands until something marks the header for layout: a pass over a
        // view that is not marked changes nothing.
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(10, -96, 355, 256));
        send(header.get(), "setNeedsLayout");
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(10, 40, 355, 120));

        // A changed constant applies at the next pass; deactivated constraints no longer place the view.
        send(ns::at(constraints, 0), "setConstant:", 50.0);
        // No setNeedsLayout is needed, because changing the constant marks the header. The top
        // moves to 50 and the bottom stays at 160, leaving a height of 110.
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(10, 50, 355, 110));
        send(objc::cls("NSLayoutConstraint"), "deactivateConstraints:", constraints);
        EXPECT_EQ(ns::count(uikit::activeConstraintsOf(image.get())), 0u);
        send(image.get(), "setFrame:", CGRectMake(1, 2, 3, 4));
        // Dropping constraints also marks the header, so this pass does run; the frame survives
        // because no active constraint is left to place the image.
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(1, 2, 3, 4));

        // A view that keeps its autoresizing mask is left alone.
        send(objc::cls("NSLayoutConstraint"), "activateConstraints:", constraints);
        send(image.get(), "setTranslatesAutoresizingMaskIntoConstraints:", true);
        // The constraints are active again and the header is marked, so only the autoresizing
        // setting keeps the image where it is.
        send(header.get(), "layoutIfNeeded");
        expectFrame(image.get(), CGRectMake(1, 2, 3, 4));
    });
}

// What marks a view for layout, as on the phone: setNeedsLayout, a new size,
// a subview added or removed, a constraint made, dropped or changed. Moving
// the view, or changing what it looks like, does not.
TEST(NSLayoutConstraint, OnlyMarkedViewsAreLaidOut) {
    // change is a plain function pointer, so the lambdas in the table can't capture anything and
    // get the views and constraints as arguments.
    struct Case {
        const char* name;
        void (*change)(id header, id image, id constraints);
        bool laidOut;
    };
    // The two size cases differ from the original 375 by 200 by a single point of height, while
    // the moved case keeps the size. The constant case sets 40, the value the top constraint
    // already has, so setting it is enough to mark the view even when the number stays the same.
    const Case cases[] = {
        {"nothing", [](id, id, id) {}, false},
        {"setNeedsLayout", [](id header, id, id) { send(header, "setNeedsLayout"); }, true},
        {"new size", [](id header, id, id) { send(header, "setFrame:", CGRectMake(0, 0, 375, 201)); }, true},
        {"new bounds size", [](id header, id, id) { send(header, "setBounds:", CGRectMake(0, 0, 375, 199)); }, true},
        {"moved", [](id header, id, id) { send(header, "setFrame:", CGRectMake(5, 5, 375, 200)); }, false},
        {"alpha", [](id header, id, id) { send(header, "setAlpha:", 0.5); }, false},
        {"subview added",
         [](id header, id, id) {
             // This local reference ends with the lambda; from then on the header's subview list
             // is what keeps the view alive.
             objc::Strong<> other = makeView("UIView", CGRectMake(0, 0, 1, 1));
             send(header, "addSubview:", other.get());
         },
         true},
        {"constant changed", [](id, id, id constraints) { send(ns::at(constraints, 0), "setConstant:", 40.0); }, true},
        {"constraint added",
         [](id header, id image, id) {
             // The width is already 355 by the edge pins, so a minimum of 1 is met and doesn't
             // alter the result. What counts is that activating it marks the view.
             send(send<id>(anchor(image, "widthAnchor"), "constraintGreaterThanOrEqualToConstant:", 1.0),
                  "setActive:", true);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNoLeaks([&] {
            auto header = makeView("UIView", CGRectMake(0, 0, 375, 200));
            auto image = makeView("UIImageView", CGRectMake(0, 0, 200, 200));
            send(image.get(), "setTranslatesAutoresizingMaskIntoConstraints:", false);
            send(header.get(), "addSubview:", image.get());
            id constraints = pinEdges(image.get(), header.get(), 40, 10, -10, -40);
            send(objc::cls("NSLayoutConstraint"), "activateConstraints:", constraints);
            // This pass uses up the marks left by the setup, so that only the change under test
            // can cause the next one.
            send(header.get(), "layoutIfNeeded");
            // The image's frame serves as the probe: a real pass puts it back on its pins, and a
            // skipped one leaves it at these values. Setting it doesn't mark the header, as the
            // "nothing" case confirms.
            send(image.get(), "setFrame:", CGRectMake(1, 2, 3, 4));
            c.change(header.get(), image.get(), constraints);
            send(header.get(), "layoutIfNeeded");
            CGRect f = send<CGRect>(image.get(), "frame");
            EXPECT_EQ(!CGRectEqualToRect(f, CGRectMake(1, 2, 3, 4)), c.laidOut);
            // A second pass with nothing new marked changes nothing either way.
            send(image.get(), "setFrame:", CGRectMake(1, 2, 3, 4));
            // The earlier pass cleared the mark, so even the cases that were laid out before keep
            // the probe frame now.
            send(header.get(), "layoutIfNeeded");
            expectFrame(image.get(), CGRectMake(1, 2, 3, 4));
            send(objc::cls("NSLayoutConstraint"), "deactivateConstraints:", constraints);
        });
    }
}

// A constraint refers to its views without owning them, and a view that goes away reads back as
// nil instead of a dangling pointer.
TEST(NSLayoutConstraint, ItemsAreNotKeptAlive) {
    expectNoLeaks([] {
        auto label = makeView("UILabel", CGRectMake(0, 0, 10, 10));
        objc::Strong<> constraint;
        {
            // The anchors and other temporaries made in this block are released with this pool, so
            // none of them can keep the title view alive when the checks below run.
            objc::AutoreleasePool inner;
            // new returns an owned reference held in a plain id, so it has to be balanced by the
            // explicit release at the end of the block.
            id title = send<id>(objc::cls("UIView"), "new");
            send(label.get(), "setTranslatesAutoresizingMaskIntoConstraints:", false);
            send(title, "addSubview:", label.get());
            // The constraint is retained because it must outlive the inner pool and be examined
            // after the title view is gone.
            constraint = objc::retain(send<id>(anchor(label.get(), "topAnchor"), "constraintEqualToAnchor:constant:",
                                               anchor(title, "topAnchor"), 7.0));
            send(constraint.get(), "setActive:", true);
            EXPECT_EQ(send<id>(constraint.get(), "secondItem"), title);
            EXPECT_EQ(send<double>(constraint.get(), "constant"), 7.0);
            EXPECT_EQ(send<NSInteger>(constraint.get(), "firstAttribute"), uikit::kLayoutAttributeTop);
            objc_release(title);  // the title view goes; the label lives on in its owner
        }
        EXPECT_EQ(send<id>(label.get(), "superview"), nil);
        EXPECT_EQ(send<id>(constraint.get(), "secondItem"), nil);
        EXPECT_EQ(send<id>(constraint.get(), "firstItem"), label.get());
        // Losing its second item doesn't deactivate the constraint, so code that walks active
        // constraints has to expect a nil item.
        EXPECT_TRUE(send<bool>(constraint.get(), "isActive"));
    });
}
