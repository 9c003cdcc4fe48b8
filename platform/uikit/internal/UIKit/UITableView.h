// UITableView: sections of rows laid out top to bottom below an optional
// header view, showing a cell for each row that is on screen.
//
// Geometry comes from the data source (numbers of sections and rows) and the
// delegate (heights; rowHeight 44 and section headers 28 when it gives none),
// asked at reloadData and reloadRowsAtIndexPaths:. A row is on screen when its
// rectangle meets [contentOffset.y, contentOffset.y + bounds height). Each
// time a row comes on screen (reload, scrolling, a change of size or layout)
// its cell is asked of the data source (tableView:cellForRowAtIndexPath:),
// placed, given to the delegate's tableView:willDisplayCell:forRowAtIndexPath:
// and then added to the table. Rows that leave the screen give up their cell.
//
// Reloads asked for while the table is itself asking its data source or
// delegate (a cell that reads a value which reloads rows) are carried out
// once that outer work is done, for the rows that were on screen when they
// were asked; reloads asked for during that catch-up are dropped, since the
// rows are being made afresh already.
#pragma once

#include "../../include/UIKit/UITableView.h"  // the phone's surface

#include <map>
#include <utility>
#include <vector>

#include "UIKit/StandInExport.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/WeakReference.h"

struct UITableViewSection {
    double headerTop = 0;
    double headerHeight = 0;
    std::vector<double> rowTops;
    std::vector<double> rowHeights;
    double footerTop = 0;
    double footerHeight = 0;
};

struct UITableView : UIScrollView {
    NSInteger style = 0;  // 0 plain, 1 grouped, 2 inset grouped
    uikit::WeakReference dataSource;
    double rowHeight = 44;
    double sectionHeaderHeight = 28;
    double sectionFooterHeight = 0;
    double estimatedRowHeight = 44;
    NSInteger separatorStyle = 1;
    objc::Strong<> separatorColor;
    bool allowsSelection = true;
    objc::Strong<UIView> tableHeaderView;
    objc::Strong<UIView> tableFooterView;

    bool loaded = false;  // reloadData has run (at the latest, at the first layout)
    std::vector<UITableViewSection> sections;
    std::map<std::pair<NSInteger, NSInteger>, objc::Strong<>> visibleCells;  // (section, row)
    objc::Strong<> selectedIndexPath;

    int outsideCalls = 0;  // depth of calls out to the data source and delegate
    bool catchingUp = false;
    bool tiling = false;
    bool reloadDataPending = false;
    std::vector<std::pair<NSInteger, NSInteger>> reloadsPending;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// Row animation 5: none.
inline constexpr NSInteger kTableViewRowAnimationNone = 5;
// What a tap on the row's cell does (when it takes touches): selects the row
// and tells the delegate (tableView:didSelectRowAtIndexPath:). Answers
// whether the row was on screen and selectable.
bool tapRow(id tableView, NSInteger row, NSInteger section);
}  // namespace uikit
