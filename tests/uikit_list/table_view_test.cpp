// UITableView: which rows are on screen for an offset and the heights the
// delegate gives, when cells are asked for and shown, reloads of visible
// rows (also from inside the data source), scrolling and selection.
#include <algorithm>
#include <string>
#include <vector>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "ListFixture.h"
#include "ListTestSupport.h"
#include "UIKit/NSIndexPath.h"
#include "UIKit/TouchDriver.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIWindow.h"

using objc::send;
using Rows = std::vector<std::string>;

namespace {

id path(NSInteger section, NSInteger row) { return uikit::indexPath(row, section); }

void setOffset(id table, double y) { send(table, "setContentOffset:", CGPointMake(0, y)); }

// Section 0: no header, five rows of 50 (0-250). Section 1: a 45 header, three
// rows of 100 (295-595). The table is 200 high.
objc::Strong<> sizedSource() {
    auto source = makeListSource(true, {5, 3});
    ListFixture* f = fixture(source.get());
    f->headerHeights = {0, 45};
    for (NSInteger r = 0; r < 5; ++r) f->rowHeights[{0, r}] = 50;
    for (NSInteger r = 0; r < 3; ++r) f->rowHeights[{1, r}] = 100;
    return source;
}

}  // namespace

TEST(UITableView, VisibleRowsFollowOffsetAndDelegateHeights) {
    expectNoLeaks([] {
        auto source = sizedSource();
        auto table = makeTable(source.get(), 320, 200);
        EXPECT_EQ(send<CGSize>(table.get(), "contentSize").height, 595);

        struct Case {
            double offset;
            Rows rows;
        } cases[] = {
            {0, {"0.0", "0.1", "0.2", "0.3"}},          // row 0.4 starts exactly at the bottom edge
            {1, {"0.0", "0.1", "0.2", "0.3", "0.4"}},
            {120, {"0.2", "0.3", "0.4", "1.0"}},
            {250, {"1.0", "1.1"}},                       // only the section header at the top
            {295, {"1.0", "1.1"}},
            {500, {"1.2"}},
            {-150, {"0.0"}},                             // pulled down past the top
            {-200, {}},
            {600, {}},
            {0, {"0.0", "0.1", "0.2", "0.3"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("offset " + std::to_string(c.offset));
            setOffset(table.get(), c.offset);
            EXPECT_EQ(visibleRows(table.get()), c.rows);
            // Exactly the rows on screen have cells, each in its row's rectangle.
            id cells = send<id>(table.get(), "visibleCells");
            ASSERT_EQ(ns::count(cells), c.rows.size());
            for (id p : ns::items(send<id>(table.get(), "indexPathsForVisibleRows"))) {
                id cell = send<id>(table.get(), "cellForRowAtIndexPath:", p);
                ASSERT_NE(cell, nil);
                EXPECT_EQ(send<id>(cell, "superview"), table.get());
                EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(cell, "frame"),
                                              send<CGRect>(table.get(), "rectForRowAtIndexPath:", p)));
            }
        }
        setOffset(table.get(), 0);
        EXPECT_EQ(send<id>(table.get(), "cellForRowAtIndexPath:", path(1, 0)), nil);
        EXPECT_EQ(pathText(send<id>(table.get(), "indexPathForRowAtPoint:", CGPointMake(10, 300))), "1.0");
        EXPECT_EQ(send<id>(table.get(), "indexPathForRowAtPoint:", CGPointMake(10, 260)), nil);  // a header
        CGRect header = send<CGRect>(table.get(), "rectForHeaderInSection:", NSInteger(1));
        EXPECT_EQ(header.origin.y, 250);
        EXPECT_EQ(header.size.height, 45);
    });
}

TEST(UITableView, DefaultHeightsAndHeaderView) {
    expectNoLeaks([] {
        auto source = makeListSource(false, {2, 1});
        auto table = makeTable(source.get(), 375, 600);
        objc::Strong<> header = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", CGRectMake(0, 0, 200, 200)));
        send(table.get(), "setTableHeaderView:", header.get());

        // The header takes the table's width and keeps its height; rows follow it.
        CGRect h = send<CGRect>(header.get(), "frame");
        EXPECT_TRUE(CGRectEqualToRect(h, CGRectMake(0, 0, 375, 200)));
        EXPECT_EQ(send<id>(header.get(), "superview"), table.get());
        struct {
            NSInteger section, row;
            double y;
        } rows[] = {{0, 0, 228}, {0, 1, 272}, {1, 0, 344}};  // 200 + 28, + 44, + 44 + 28
        for (auto& r : rows) {
            CGRect rect = send<CGRect>(table.get(), "rectForRowAtIndexPath:", path(r.section, r.row));
            EXPECT_EQ(rect.origin.y, r.y);
            EXPECT_EQ(rect.size.height, 44);
            EXPECT_EQ(rect.size.width, 375);
        }
        EXPECT_EQ(send<CGSize>(table.get(), "contentSize").height, 388);
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfSections"), 2);
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfRowsInSection:", NSInteger(0)), 2);
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfRowsInSection:", NSInteger(7)), 0);

        // A later change of the table's width reaches the header.
        send(table.get(), "setFrame:", CGRectMake(0, 0, 320, 600));
        EXPECT_EQ(send<CGRect>(header.get(), "frame").size.width, 320);
        EXPECT_EQ(send<id>(table.get(), "tableHeaderView"), header.get());
    });
}

TEST(UITableView, EachCellIsAskedForThenDisplayedBeforeItIsShown) {
    expectNoLeaks([] {
        auto source = sizedSource();
        ListFixture* f = fixture(source.get());
        auto table = makeTable(source.get(), 320, 120);
        EXPECT_EQ(f->log, (Rows{"cell 0.0", "display 0.0", "cell 0.1", "display 0.1", "cell 0.2", "display 0.2"}));

        // Scrolling brings new rows in the same way, and only new rows.
        f->log.clear();
        setOffset(table.get(), 60);
        EXPECT_EQ(f->log, (Rows{"cell 0.3", "display 0.3"}));
        f->log.clear();
        setOffset(table.get(), 70);
        EXPECT_TRUE(f->log.empty());

        // A layout pass with nothing changed asks for nothing; reloadData asks again.
        send(table.get(), "layoutIfNeeded");
        EXPECT_TRUE(f->log.empty());
        send(table.get(), "reloadData");
        EXPECT_EQ(f->log, (Rows{"cell 0.1", "display 0.1", "cell 0.2", "display 0.2", "cell 0.3", "display 0.3"}));
    });
}

TEST(UITableView, ReloadRowsRemakesOnlyRowsOnScreen) {
    expectNoLeaks([] {
        auto source = sizedSource();
        ListFixture* f = fixture(source.get());
        auto table = makeTable(source.get(), 320, 120);
        id before = send<id>(table.get(), "cellForRowAtIndexPath:", path(0, 1));
        objc::Strong<> keep = objc::retain(before);
        f->log.clear();

        send(table.get(), "reloadRowsAtIndexPaths:withRowAnimation:",
             ns::array({path(1, 2), path(0, 1), path(0, 4), path(0, 1)}), uikit::kTableViewRowAnimationNone);
        EXPECT_EQ(f->log, (Rows{"cell 0.1", "display 0.1"}));
        id after = send<id>(table.get(), "cellForRowAtIndexPath:", path(0, 1));
        EXPECT_NE(after, before);
        EXPECT_EQ(send<id>(before, "superview"), nil);
        EXPECT_EQ(send<id>(after, "superview"), table.get());
        // A row the table does not have is refused, as UIKit refuses it.
        f->log.clear();
        EXPECT_THROW(send(table.get(), "reloadRowsAtIndexPaths:withRowAnimation:", ns::array({path(0, 0), path(0, 99)}),
                          uikit::kTableViewRowAnimationNone),
                     objc::Exception);
        EXPECT_TRUE(f->log.empty()) << "and nothing is reloaded";

        // The same cell given back (a list controller keeps its cells) is displayed again in place.
        f->keepCells = true;
        send(table.get(), "reloadData");
        id kept = send<id>(table.get(), "cellForRowAtIndexPath:", path(0, 0));
        f->log.clear();
        send(table.get(), "reloadRowsAtIndexPaths:withRowAnimation:", send<id>(table.get(), "indexPathsForVisibleRows"),
             uikit::kTableViewRowAnimationNone);
        EXPECT_EQ(f->log, (Rows{"cell 0.0", "display 0.0 shown", "cell 0.1", "display 0.1 shown", "cell 0.2",
                                "display 0.2 shown"}));
        EXPECT_EQ(send<id>(table.get(), "cellForRowAtIndexPath:", path(0, 0)), kept);
        EXPECT_EQ(ns::count(send<id>(table.get(), "visibleCells")), 3u);
    });
}

// A cell that, while being made, reads a value whose hook reloads every
// visible row (the master switch of a settings list does this).
TEST(UITableView, ReloadFromInsideTheDataSourceRunsOnceAfterwards) {
    expectNoLeaks([] {
        auto source = sizedSource();
        ListFixture* f = fixture(source.get());
        f->keepCells = true;
        f->whileMakingCell = [](id table, NSInteger section, NSInteger row) {
            if (section == 0 && row == 1) {
                send(table, "reloadRowsAtIndexPaths:withRowAnimation:", send<id>(table, "indexPathsForVisibleRows"),
                     uikit::kTableViewRowAnimationNone);
            }
        };
        auto table = makeTable(source.get(), 320, 120);
        // Row 0.0 was on screen when the reload was asked for, so it is made
        // again afterwards; 0.1 and 0.2 were not yet, and are made once. The
        // catch-up remakes 0.0 without asking for yet another round.
        EXPECT_EQ(f->log, (Rows{"cell 0.0", "display 0.0", "cell 0.1", "display 0.1", "cell 0.2", "display 0.2",
                                "cell 0.0", "display 0.0 shown"}));

        // From a reload asked for outside: each visible row once, then once
        // more for the reload that making 0.1 asked for, and then quiet.
        f->log.clear();
        send(table.get(), "reloadRowsAtIndexPaths:withRowAnimation:", send<id>(table.get(), "indexPathsForVisibleRows"),
             uikit::kTableViewRowAnimationNone);
        EXPECT_EQ(f->cellsMade, 4 + 3 + 3);
        EXPECT_EQ(visibleRows(table.get()), (Rows{"0.0", "0.1", "0.2"}));
        for (id p : ns::items(send<id>(table.get(), "indexPathsForVisibleRows"))) {
            EXPECT_EQ(send<id>(send<id>(table.get(), "cellForRowAtIndexPath:", p), "superview"), table.get());
        }
        f->whileMakingCell = nullptr;  // the hook captures nothing, but keep the fixture plain
    });
}

TEST(UITableView, EveryChangeOfOffsetIsReportedOnce) {
    expectNoLeaks([] {
        auto source = sizedSource();
        ListFixture* f = fixture(source.get());
        auto table = makeTable(source.get(), 320, 200);
        // At the report the cells already match the new offset.
        std::vector<bool> rowReadyAtReport;
        f->whileScrolling = [&](id t) {
            rowReadyAtReport.push_back(send<id>(t, "cellForRowAtIndexPath:", path(1, 0)) != nil);
        };
        setOffset(table.get(), 120);
        setOffset(table.get(), 120);  // no change, no report
        send(table.get(), "setContentOffset:animated:", CGPointMake(0, -64), true);
        send(table.get(), "setContentOffset:", CGPointMake(30, -64));  // a horizontal change counts too
        uikit::scrollBy(table.get(), 100);
        EXPECT_EQ(f->scrolledTo, (std::vector<double>{120, -64, -64, 36}));
        EXPECT_EQ(rowReadyAtReport, (std::vector<bool>{true, false, false, false}));
        EXPECT_EQ(send<CGPoint>(table.get(), "contentOffset").x, 30);

        // Letting go of an over-pull settles back to the top.
        uikit::scrollBy(table.get(), -300);
        uikit::settleScrollView(table.get());
        EXPECT_EQ(f->scrolledTo.back(), 0);
        uikit::scrollBy(table.get(), 5000);
        uikit::settleScrollView(table.get());
        EXPECT_EQ(f->scrolledTo.back(), 595 - 200);

        f->whileScrolling = nullptr;
    });
}

TEST(UIScrollView, DraggingEndsEditingOnlyWhenTheDismissModeSaysSo) {
    expectNoLeaks([] {
        auto source = makeListSource(false, {20});
        auto table = makeTable(source.get(), 320, 400);
        objc::Strong<> field = objc::adopt(send<id>(objc::alloc("UITextField"), "initWithFrame:", CGRectMake(0, 0, 100, 30)));
        id cell = send<id>(table.get(), "cellForRowAtIndexPath:", uikit::indexPath(0, 0));
        send(send<id>(cell, "contentView"), "addSubview:", field.get());
        struct {
            NSInteger mode;
            bool stillEditing;
        } cases[] = {{0, true}, {1, false}};
        for (auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.mode));
            send(table.get(), "setKeyboardDismissMode:", c.mode);
            EXPECT_EQ(send<NSInteger>(table.get(), "keyboardDismissMode"), c.mode);
            ASSERT_TRUE(send<bool>(field.get(), "becomeFirstResponder"));
            uikit::scrollBy(table.get(), 10);
            EXPECT_EQ(send<bool>(field.get(), "isEditing"), c.stillEditing);
            uikit::scrollBy(table.get(), -10);
            send<bool>(field.get(), "resignFirstResponder");
        }
    });
}

TEST(UITableView, TapOnARowSelectsItWhileItsCellTakesTouches) {
    expectNoLeaks([] {
        auto source = makeListSource(false, {3});
        ListFixture* f = fixture(source.get());
        objc::Strong<> window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        auto table = makeTable(source.get(), 375, 812);
        send(window.get(), "addSubview:", table.get());

        // Rows start at 28 (the section header) and are 44 high; a tap lands on the cell's content.
        uikit::tap(window.get(), CGPointMake(100, 28 + 44 + 10), 1.0);
        EXPECT_EQ(f->selected, (std::vector<std::pair<NSInteger, NSInteger>>{{0, 1}}));
        EXPECT_EQ(pathText(send<id>(table.get(), "indexPathForSelectedRow")), "0.1");

        send(send<id>(table.get(), "cellForRowAtIndexPath:", path(0, 2)), "setUserInteractionEnabled:", false);
        uikit::tap(window.get(), CGPointMake(100, 28 + 88 + 10), 2.0);
        EXPECT_FALSE(uikit::tapRow(table.get(), 2, 0));
        EXPECT_TRUE(uikit::tapRow(table.get(), 0, 0));
        EXPECT_FALSE(uikit::tapRow(table.get(), 9, 0));
        EXPECT_EQ(f->selected, (std::vector<std::pair<NSInteger, NSInteger>>{{0, 1}, {0, 0}}));
        send(table.get(), "removeFromSuperview");
    });
}

TEST(UITableView, DataSourceAndDelegateAreNotKeptAlive) {
    expectNoLeaks([] {
        id source = send<id>(objc::asId(sizedListSourceClass()), "new");
        fixture(source)->rowsPerSection = {4};
        auto table = makeTable(source, 320, 100);
        EXPECT_EQ(objc_retainCount(source), 1u);
        objc_release(source);
        EXPECT_EQ(send<id>(table.get(), "dataSource"), nil);
        EXPECT_EQ(send<id>(table.get(), "delegate"), nil);
        // Scrolling and reloading a table whose source is gone ask nobody.
        setOffset(table.get(), 40);
        send(table.get(), "reloadData");
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfSections"), 0);
        EXPECT_EQ(ns::count(send<id>(table.get(), "indexPathsForVisibleRows")), 0u);
    });
}

TEST(UITableView, FirstLayoutLoadsRows) {
    expectNoLeaks([] {
        auto source = makeListSource(false, {10});
        objc::Strong<> table = objc::adopt(send<id>(objc::alloc("UITableView"), "initWithFrame:style:",
                                                    CGRectMake(0, 0, 320, 100), NSInteger(0)));
        send(table.get(), "setDataSource:", source.get());
        send(table.get(), "setDelegate:", source.get());
        EXPECT_TRUE(fixture(source.get())->log.empty());
        send(table.get(), "layoutIfNeeded");
        EXPECT_EQ(visibleRows(table.get()), (Rows{"0.0", "0.1"}));  // 28 + 44 + 44 > 100
        EXPECT_EQ(ns::count(send<id>(table.get(), "visibleCells")), 2u);
        // A data source that answers nothing has one empty section.
        objc::Strong<> bare = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
        send(table.get(), "setDataSource:", bare.get());
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfSections"), 1);
        EXPECT_EQ(send<NSInteger>(table.get(), "numberOfRowsInSection:", NSInteger(0)), 0);
        EXPECT_EQ(ns::count(send<id>(table.get(), "visibleCells")), 0u);
    });
}

namespace {
struct PanCounter : NSObject {
    int began = 0;
};
void panned(PanCounter* self, SEL, id recognizer) {
    if (send<NSInteger>(recognizer, "state") == 1) ++self->began;
}
Class panCounterClass() {
    static Class cls =
        objc::ClassBuilder<PanCounter>("ListTestPanCounter", "NSObject").method("panned:", panned).registerClass();
    return cls;
}
}  // namespace

TEST(UITableView, VerticalDragsScrollAndSidewaysOnesAreLeftToOthers) {
    expectNoLeaks([] {
        auto source = makeListSource(false, {40});  // 28 + 40 * 44 = 1788 high
        ListFixture* f = fixture(source.get());
        objc::Strong<> window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        objc::Strong<> screen = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", uikit::screenBounds()));
        auto table = makeTable(source.get(), 375, 812);
        send(window.get(), "addSubview:", screen.get());
        send(screen.get(), "addSubview:", table.get());
        auto counter = objc::adopt(send<id>(objc::asId(panCounterClass()), "new"));
        objc::Strong<> swipe = objc::adopt(send<id>(objc::alloc("UIPanGestureRecognizer"), "initWithTarget:action:",
                                                    counter.get(), objc::sel("panned:")));
        send(screen.get(), "addGestureRecognizer:", swipe.get());

        // Up by 300 points: the content follows the finger once the pan has begun.
        uikit::drag(window.get(), CGPointMake(200, 600), CGPointMake(200, 300), 0.3, 10, 1.0);
        double y = send<CGPoint>(table.get(), "contentOffset").y;
        EXPECT_GE(y, 250);  // less the distance the finger went before the pan began
        EXPECT_LE(y, 300);
        EXPECT_FALSE(f->scrolledTo.empty());
        EXPECT_EQ(objc::storage<PanCounter>(counter.get())->began, 0);

        // A pull past the top springs back when the finger lifts.
        uikit::drag(window.get(), CGPointMake(200, 100), CGPointMake(200, 700), 0.3, 10, 2.0);
        EXPECT_EQ(send<CGPoint>(table.get(), "contentOffset").y, 0);
        EXPECT_LT(*std::min_element(f->scrolledTo.begin(), f->scrolledTo.end()), 0);

        // Sideways: the table stays, the screen's own recognizer gets the swipe.
        std::size_t reports = f->scrolledTo.size();
        uikit::drag(window.get(), CGPointMake(100, 400), CGPointMake(300, 410), 0.3, 10, 3.0);
        EXPECT_EQ(f->scrolledTo.size(), reports);
        EXPECT_EQ(objc::storage<PanCounter>(counter.get())->began, 1);
        send(screen.get(), "removeFromSuperview");
    });
}
