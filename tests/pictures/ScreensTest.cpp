// Whole screens in this process: a navigation controller in a window, with
// its bar, and a grouped table with its cells, separators, section titles and
// accessories; and the system's status bar and home indicator over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Foundation/NSString.h"
#include "Pixels.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"
#include "render/Renderer.h"

using objc::send;

namespace {

// Draws the root and takes it through PNG bytes and back, so the checks see what a written file
// would hold. The caller chooses whether the system's own parts are drawn over the view.
Pixels picture(id root, double scale, bool chrome) {
    host::render::Surface surface = host::render::drawWindow(root, {scale, chrome, std::nullopt});
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    std::string problem;
    EXPECT_TRUE(host::render::writePNG(surface.get(), memory, &problem)) << problem;
    // Closing settles data and size, so it has to come before the copy; the buffer may be freed
    // only after it.
    std::fclose(memory);
    std::vector<std::uint8_t> bytes(data, data + size);
    std::free(data);
    return decodePNG(bytes, scale);
}

// Blue ink of the system tint: bar buttons and the back button.
int tintInk(const Pixels& p, double x, double y, double w, double h) {
    int n = 0;
    // The rectangle is turned into pixels first and its far edges are left out, so two areas that
    // share an edge do not count the same pixel twice.
    for (int py = int(y * p.scale); py < int((y + h) * p.scale); ++py)
        for (int px = int(x * p.scale); px < int((x + w) * p.scale); ++px) {
            Rgba c = p.pixel(px, py);
            // Adds one for each pixel that passes all three tests. The system blue (0, 122, 255)
            // does. Black fails on its blue, white on its red, and a blue pixel half blended with
            // white, about (128, 189, 255), also fails on red, so only the solid part of a letter
            // counts.
            n += c.b > 200 && c.r < 120 && c.g < 190;
        }
    return n;
}

// A table source of two sections of two rows, titled, with disclosure rows.
struct TwoSections : NSObject {};
// These functions become methods, so they take the receiver and the selector before the message's
// own arguments.
NSInteger sections(TwoSections*, SEL, id) { return 2; }
NSInteger rows(TwoSections*, SEL, id, NSInteger) { return 2; }
// Makes a new cell on each call, with no reuse. It is returned autoreleased, as a data source
// hands over no ownership.
id cell(TwoSections*, SEL, id, id indexPath) {
    id made = send<id>(objc::alloc("UITableViewCell"), "initWithStyle:reuseIdentifier:", NSInteger(0), ns::string("row"));
    // Rows are numbered from 0 within their section, so both sections show "Row 0" and "Row 1".
    send(send<id>(made, "textLabel"), "setText:", ns::string("Row " + std::to_string(send<NSInteger>(indexPath, "row"))));
    send(made, "setAccessoryType:", NSInteger(1));
    return objc_autorelease(made);
}
id header(TwoSections*, SEL, id, NSInteger section) { return ns::string(section == 0 ? "First" : "Second"); }
Class twoSectionsClass() {
    // A class name can be registered only once in the runtime. The static makes the first call do
    // it and later calls return the same class.
    static Class cls = objc::ClassBuilder<TwoSections>("PicturesTestTwoSections", "NSObject")
                           .method("numberOfSectionsInTableView:", sections)
                           .method("tableView:numberOfRowsInSection:", rows)
                           .method("tableView:cellForRowAtIndexPath:", cell)
                           .method("tableView:titleForHeaderInSection:", header)
                           .registerClass();
    return cls;
}

// Keeps one autorelease pool for the length of a test and resets the layout direction after it.
// Windows and controllers are locals of the tests, so they are released before the pool drains.
class Screens : public ::testing::Test {
protected:
    objc::AutoreleasePool pool;
    void TearDown() override { uikit::setLayoutDirection(0); }

    static objc::Strong<> controller(const char* title) {
        objc::Strong<> vc = objc::adopt(send<id>(objc::alloc("UIViewController"), "init"));
        send(vc.get(), "setTitle:", ns::string(title));
        return vc;
    }
};

TEST_F(Screens, TheNavigationBarShowsTheTitleTheBackButtonAndBarButtons) {
    for (long direction : {0L, 1L}) {
        // The direction is set before any view is made, so that the window, the bar and its
        // buttons are all built under it.
        uikit::setLayoutDirection(direction);
        objc::Strong<> window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        objc::Strong<> root = controller("Notes"), top = controller("Groceries");
        objc::Strong<> nav = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", root.get()));
        send(window.get(), "setRootViewController:", nav.get());
        send(window.get(), "makeKeyAndVisible");
        // Not animated, so the second screen is in place at once and the picture cannot catch the
        // bar half way.
        send(nav.get(), "pushViewController:animated:", top.get(), false);
        // The button is only looked at and never tapped, so it gets no target and no action.
        objc::Strong<> edit = objc::adopt(send<id>(objc::alloc("UIBarButtonItem"), "initWithTitle:style:target:action:",
                                                   ns::string("Edit"), NSInteger(0), nil, SEL(nullptr)));
        send(send<id>(top.get(), "navigationItem"), "setRightBarButtonItem:", edit.get());
        // No run loop turns in this test, so the layout is asked for by hand. It comes after the
        // push and the bar button, so that the frame read next belongs to the finished bar.
        send(window.get(), "layoutIfNeeded");

        id bar = send<id>(nav.get(), "navigationBar");
        const CGRect frame = send<CGRect>(bar, "frame");
        // The bar's frame is given in its parent's coordinates. Converting to nil gives window
        // coordinates, which are the picture's points.
        const CGPoint at = uikit::convertPoint(bar, CGPointZero, nil);
        const Pixels p = picture(window.get(), 2, false);
        const double y = at.y, h = frame.size.height, w = frame.size.width;
        const bool rtl = direction == 1;
        const std::string what = rtl ? "right to left" : "left to right";
        // The title in black in the middle, the way back (in the tint) at the leading side, the item at the trailing one.
        EXPECT_GT(p.inkCount(w / 2 - 50, y, 100, h, 500), 30) << what;
        // The title's count takes ink above 500. Black has 765 and passes, while the system blue
        // has 765 - 122 - 255 = 388 and does not. This line then makes sure no button has run into
        // the middle.
        EXPECT_EQ(tintInk(p, w / 2 - 50, y, 100, h), 0) << what;
        // The leading side is the left 110 points, or from w - 110 to w when the app runs right to
        // left.
        EXPECT_GT(tintInk(p, rtl ? w - 110 : 0, y, 110, h), 30) << what << ": the back button";
        // The threshold is 300 here, so the blue's 388 counts. The area is the opposite end from
        // the back button.
        EXPECT_GT(p.inkCount(rtl ? 0 : w - 70, y, 70, h, 300), 30) << what << ": the Edit button";
        // The bar's translucent grey, and its hairline under it.
        EXPECT_TRUE(near(p.at(w / 2 - 100, y + 4), {249, 249, 249, 255}, 4)) << describe(p.at(w / 2 - 100, y + 4));
        // 0.2 points under the bar falls in the first row of pixels below it at scale 2. The line
        // there has to be clearly darker than the bar's 249.
        EXPECT_LT(p.at(w / 2, y + h + 0.2).r, 200);
    }
}

TEST_F(Screens, AGroupedTableShowsCellsSeparatorsSectionTitlesAndAccessories) {
    struct Case {
        id separator;
        bool lines;
    };
    // A table does not retain its data source, so the source is held out here, where it outlives
    // the tables of both cases.
    objc::Strong<> source = objc::adopt(send<id>(objc::asId(twoSectionsClass()), "new"));
    // Runs everything twice, with an opaque red and with a fully transparent colour, so a line
    // drawn regardless of the table's colour would fail the second case.
    for (const Case& c : std::vector<Case>{{uikit::rgbColor(1, 0, 0, 1), true}, {uikit::whiteColor(0, 0), false}}) {
        objc::Strong<> screen = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", CGRectMake(0, 0, 375, 400)));
        objc::Strong<> table = objc::adopt(send<id>(objc::alloc("UITableView"), "initWithFrame:style:",
                                                    CGRectMake(0, 0, 375, 400), NSInteger(1)));
        send(table.get(), "setDataSource:", source.get());
        send(table.get(), "setSectionHeaderHeight:", 40.0);
        send(table.get(), "setSeparatorColor:", c.separator);
        send(screen.get(), "addSubview:", table.get());
        send(table.get(), "reloadData");
        // reloadData asks the source again, and the layout then puts the cells in place, before
        // any row's rectangle is asked for.
        send(screen.get(), "layoutIfNeeded");
        // The rectangle is in the table's coordinates. The table fills the screen view from its
        // origin and is not scrolled, so the same numbers serve in the picture.
        const CGRect row0 = send<CGRect>(table.get(), "rectForRowAtIndexPath:", uikit::indexPath(0, 0));
        const Pixels p = picture(screen.get(), 2, false);
        const std::string what = c.lines ? "red separators" : "clear separators";

        // The header is 40 high, so 30 above the first row is 10 below the header's top. The title
        // is looked for lower down, between 22 and 4 points above the row.
        EXPECT_TRUE(near(p.at(200, row0.origin.y - 30), {242, 242, 247, 255}, 3)) << what << ": the grouped ground";
        EXPECT_TRUE(near(p.at(200, row0.origin.y + 10), {255, 255, 255, 255}, 3)) << what << ": a white cell";
        EXPECT_GT(p.inkCount(16, row0.origin.y - 22, 100, 18, 250), 10) << what << ": the section's title";
        EXPECT_GT(p.inkCount(16, row0.origin.y, 100, row0.size.height, 400), 10) << what << ": the row's title";
        // The chevron is light, so the threshold is only 100. Trimming 10 points from the row's
        // top and bottom keeps the separator out, as its red has 510 ink and would be counted too.
        EXPECT_GT(p.inkCount(375 - 30, row0.origin.y + 10, 20, row0.size.height - 20, 100), 4) << what << ": the chevron";
        // Between the section's rows a line inset from the leading edge, in the table's colour.
        const Rgba inside = p.at(200, CGRectGetMaxY(row0) - 0.25), margin = p.at(8, CGRectGetMaxY(row0) - 0.25);
        // Both points are a quarter of a point above the row's bottom, which at scale 2 is its
        // last row of pixels. x = 8 lies before the inset, so it must stay white even when the
        // line is red.
        if (c.lines) {
            EXPECT_TRUE(near(inside, {255, 0, 0, 255}, 40)) << what << ": " << describe(inside);
            EXPECT_TRUE(near(margin, {255, 255, 255, 255}, 3)) << what << ": " << describe(margin);
        } else {
            EXPECT_TRUE(near(inside, {255, 255, 255, 255}, 3)) << what << ": " << describe(inside);
        }
    }
}

TEST_F(Screens, TheSystemDrawsTheStatusBarAndTheHomeIndicatorOverTheApp) {
    objc::Strong<> screen = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", uikit::screenBounds()));
    // The same blank view is drawn both times, so any ink can only come from the system's parts.
    for (bool chrome : {true, false}) {
        const Pixels p = picture(screen.get(), 2, chrome);
        // The comparison with chrome checks both directions at once: more than 20 dark pixels when
        // the parts are asked for, and no more than 20 when they are not.
        EXPECT_EQ(p.inkCount(16, 12, 76, 24, 500) > 20, chrome) << "the time";
        EXPECT_EQ(p.inkCount(300, 12, 70, 24, 500) > 20, chrome) << "signal, wifi and battery";
        // From 120 to 255 is centred on 187.5, the middle of a screen 375 points wide.
        EXPECT_EQ(p.inkCount(120, 795, 135, 8, 500) > 20, chrome) << "the home indicator";
    }
}

}  // namespace
