// Colours, fonts, index paths and bar button items: the value objects the
// settings pane passes around and compares.
#include <cmath>
#include <string>

#include "Foundation/NSString.h"
#include "ListTestSupport.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "objc/define.h"

using objc::send;

namespace {

id UIColorClass() { return objc::cls("UIColor"); }

// A reading of one colour. The four components count even when answered is false, because the
// pattern case checks that a refused request leaves them alone.
struct Components {
    bool answered;
    double r, g, b, a;
};

Components readRGBA(id color) {
    // Each place starts at -1, a value that no answering colour in the table below has, so a
    // component still at -1 afterwards was not written. Negative components as such are allowed:
    // one case expects -0.17647.
    Components c{false, -1, -1, -1, -1};
    // The colour writes through the four pointers, and its return value alone says whether it had
    // components to give.
    c.answered = send<bool>(color, "getRed:green:blue:alpha:", &c.r, &c.g, &c.b, &c.a);
    return c;
}

}  // namespace

TEST(UIColor, ComponentsOfEveryKindOfColour) {
    objc::AutoreleasePool pool;
    struct Case {
        const char* name;
        id color;
        Components expected;
    } cases[] = {
        {"tint", send<id>(UIColorClass(), "colorWithRed:green:blue:alpha:", 0.192, 0.298, 0.365, 1.0),
         {true, 0.192, 0.298, 0.365, 1.0}},
        {"separator", send<id>(UIColorClass(), "colorWithWhite:alpha:", 0.0, 0.0), {true, 0, 0, 0, 0}},
        {"grey white", send<id>(UIColorClass(), "colorWithWhite:alpha:", 0.15, 0.5), {true, 0.15, 0.15, 0.15, 0.5}},
        {"whiteColor", send<id>(UIColorClass(), "whiteColor"), {true, 1, 1, 1, 1}},
        {"blackColor", send<id>(UIColorClass(), "blackColor"), {true, 0, 0, 0, 1}},
        {"clearColor", send<id>(UIColorClass(), "clearColor"), {true, 0, 0, 0, 0}},
        {"out of range kept", send<id>(UIColorClass(), "colorWithRed:green:blue:alpha:", -0.17647, 1.5, 0.0, 1.0),
         {true, -0.17647, 1.5, 0, 1}},
        // A pattern has no numeric components: the places keep what they held.
        {"pattern", send<id>(UIColorClass(), "colorWithPatternImage:", nil), {false, -1, -1, -1, -1}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong component of each
    // colour; the trace adds the colour's name to the failure, which the line number alone would
    // not tell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Components got = readRGBA(c.color);
        EXPECT_EQ(got.answered, c.expected.answered);
        // Exact: the components are the doubles that were passed in.
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, c.expected.a);
    }
}

TEST(UIColor, WhiteComponentOnlyForGreys) {
    objc::AutoreleasePool pool;
    double w = -1, a = -1;
    EXPECT_TRUE(send<bool>(send<id>(UIColorClass(), "colorWithWhite:alpha:", 0.25, 0.75), "getWhite:alpha:", &w, &a));
    EXPECT_EQ(w, 0.25);
    EXPECT_EQ(a, 0.75);
    // Back to -1 first: the places still hold 0.25 and 0.75 from the grey, and a refused request
    // could not be told from one that wrote something.
    w = a = -1;
    EXPECT_FALSE(send<bool>(uikit::rgbColor(0.1, 0.2, 0.3), "getWhite:alpha:", &w, &a));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(a, -1);
}

TEST(UIColor, EqualityAndDescription) {
    objc::AutoreleasePool pool;
    id tint = uikit::rgbColor(0.192, 0.298, 0.365, 1.0);
    // The other colour is built anew from the same four numbers, so this holds only if values are
    // compared and not pointers.
    EXPECT_TRUE(send<bool>(tint, "isEqual:", uikit::rgbColor(0.192, 0.298, 0.365, 1.0)));
    // Equal objects must have equal hashes, or hashed collections would treat them as different
    // keys.
    EXPECT_EQ(send<NSUInteger>(tint, "hash"), send<NSUInteger>(uikit::rgbColor(0.192, 0.298, 0.365, 1.0), "hash"));
    EXPECT_FALSE(send<bool>(tint, "isEqual:", uikit::rgbColor(0.192, 0.298, 0.365, 0.5)));
    // An object of another class has to give a plain no, not an exception or an unrecognised
    // message.
    EXPECT_FALSE(send<bool>(tint, "isEqual:", ns::string("tint")));
    // The shared black and a grey built with white 0 and alpha 1 are the same value, however they
    // were made.
    EXPECT_TRUE(send<bool>(send<id>(UIColorClass(), "blackColor"), "isEqual:", uikit::whiteColor(0, 1)));
    // The text names the colour space and then its numbers: four for an RGB colour, but only white
    // and alpha for a grey such as clearColor.
    EXPECT_EQ(ns::describe(tint), "UIExtendedSRGBColorSpace 0.192 0.298 0.365 1");
    EXPECT_EQ(ns::describe(send<id>(UIColorClass(), "clearColor")), "UIExtendedGrayColorSpace 0 0");

    id faded = send<id>(tint, "colorWithAlphaComponent:", 0.4);
    uikit::RGBA rgba;
    // ASSERT and not EXPECT: if the components cannot be read, the test stops here and does not
    // compare an rgba that was not filled in.
    ASSERT_TRUE(uikit::colorComponents(faded, &rgba));
    EXPECT_EQ(rgba.red, 0.192);
    EXPECT_EQ(rgba.alpha, 0.4);
}

TEST(UIFont, SystemFontsBySizeAndWeight) {
    objc::AutoreleasePool pool;
    id bold = send<id>(objc::cls("UIFont"), "boldSystemFontOfSize:", 17.0);
    id regular = send<id>(objc::cls("UIFont"), "systemFontOfSize:", 13.0);
    EXPECT_EQ(send<double>(bold, "pointSize"), 17.0);
    EXPECT_TRUE(uikit::fontIsBold(bold));
    EXPECT_EQ(send<double>(regular, "pointSize"), 13.0);
    EXPECT_FALSE(uikit::fontIsBold(regular));
    // Weight shows in the font's name as well, so text drawn by name can tell the two apart.
    EXPECT_NE(ns::text(send<id>(bold, "fontName")), ns::text(send<id>(regular, "fontName")));
    EXPECT_TRUE(send<bool>(bold, "isEqual:", send<id>(objc::cls("UIFont"), "boldSystemFontOfSize:", 17.0)));
    // Both fonts are 17 points here, so the weight alone has to make them unequal.
    EXPECT_FALSE(send<bool>(bold, "isEqual:", send<id>(objc::cls("UIFont"), "systemFontOfSize:", 17.0)));
    // Resizing gives a font of the new size and keeps the weight: bold 17 becomes bold 34.
    id resized = send<id>(bold, "fontWithSize:", 34.0);
    EXPECT_TRUE(uikit::fontIsBold(resized));
    EXPECT_EQ(send<double>(resized, "pointSize"), 34.0);
    EXPECT_FALSE(uikit::fontIsBold(nil));
}

TEST(NSIndexPath, ValueSemantics) {
    objc::AutoreleasePool pool;
    // The helper takes the row first and the section second, so this is row 3 of section 1.
    id a = uikit::indexPath(3, 1);
    EXPECT_EQ(send<NSInteger>(a, "row"), 3);
    EXPECT_EQ(send<NSInteger>(a, "section"), 1);
    EXPECT_TRUE(send<bool>(a, "isEqual:", uikit::indexPath(3, 1)));
    EXPECT_EQ(send<NSUInteger>(a, "hash"), send<NSUInteger>(uikit::indexPath(3, 1), "hash"));
    EXPECT_FALSE(send<bool>(a, "isEqual:", uikit::indexPath(1, 3)));  // row and section are not interchangeable
    EXPECT_FALSE(send<bool>(a, "isEqual:", nil));
    // Sections are compared before rows: row 3 of section 1 comes before row 0 of section 2,
    // although 3 is greater than 0. The next line stays within section 1, where the rows decide
    // and 3 comes after 2.
    EXPECT_EQ(send<NSInteger>(a, "compare:", uikit::indexPath(0, 2)), -1);
    EXPECT_EQ(send<NSInteger>(a, "compare:", uikit::indexPath(2, 1)), 1);
    // NSNotFound has to come back unchanged, so that callers can use such a path to mean no row.
    id notFound = uikit::indexPath(NSNotFound, NSNotFound);
    EXPECT_EQ(send<NSInteger>(notFound, "row"), NSNotFound);
}

namespace {
struct ActionTarget : NSObject {
    int taps = 0;
    // A plain pointer that respring: sets without retaining: it does not keep the sender alive and
    // serves only to compare identity.
    id lastSender = nil;
};
void respring(ActionTarget* self, SEL, id sender) {
    ++self->taps;
    self->lastSender = sender;
}
Class actionTargetClass() {
    // The static runs the registration once per process, since a class name can be registered only
    // once and both tests below ask for the class.
    static Class cls = objc::ClassBuilder<ActionTarget>("ListTestActionTarget", "NSObject")
                           .method("respring:", respring)
                           .registerClass();
    return cls;
}
}  // namespace

TEST(UIBarButtonItem, TapSendsActionWithItemAsSender) {
    // The class stays registered until the process ends, so it is created before the block whose
    // leaks are counted.
    actionTargetClass();
    expectNoLeaks([] {
        objc::Strong<> target = objc::adopt(send<id>(objc::cls("ListTestActionTarget"), "new"));
        id item = send<id>(objc::alloc("UIBarButtonItem"), "initWithTitle:style:target:action:", ns::string("Respring"),
                           NSInteger(0), target.get(), objc::sel("respring:"));
        // Takes over the reference that alloc and init returned, so the item is released when the
        // block ends; item stays as a plain pointer for the calls below.
        objc::Strong<> owned = objc::adopt(item);
        EXPECT_EQ(ns::text(send<id>(item, "title")), "Respring");
        EXPECT_EQ(send<NSInteger>(item, "style"), 0);
        EXPECT_EQ(send<SEL>(item, "action"), objc::sel("respring:"));
        EXPECT_EQ(send<id>(item, "target"), target.get());

        auto* t = objc::storage<ActionTarget>(target.get());
        EXPECT_TRUE(uikit::tapBarButtonItem(item));
        EXPECT_EQ(t->taps, 1);
        EXPECT_EQ(t->lastSender, item);

        // A disabled item refuses the tap: the helper returns false and the count stays at 1.
        send(item, "setEnabled:", false);
        EXPECT_FALSE(uikit::tapBarButtonItem(item));
        EXPECT_EQ(t->taps, 1);
    });
}

TEST(UIBarButtonItem, TargetIsNotKeptAlive) {
    actionTargetClass();
    expectNoLeaks([] {
        // Held as a plain pointer and not in a Strong, so that the test decides when the last
        // reference goes.
        id target = send<id>(objc::cls("ListTestActionTarget"), "new");
        objc::Strong<> item = objc::adopt(send<id>(objc::alloc("UIBarButtonItem"), "initWithTitle:style:target:action:",
                                                   ns::string("Respring"), NSInteger(0), target,
                                                   objc::sel("respring:")));
        // Still the one reference from new: making the item added none.
        EXPECT_EQ(objc_retainCount(target), 1u);
        objc_release(target);
        // The target is gone; the item forgets it instead of messaging freed memory.
        EXPECT_EQ(send<id>(item.get(), "target"), nil);
        EXPECT_FALSE(uikit::tapBarButtonItem(item.get()));
    });
}
