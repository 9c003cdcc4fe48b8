// UITableView: geometry from the data source and delegate, and the cells of
// the rows on screen. See UITableView.h for when cells are asked for and how
// reloads that arrive in the middle of other work are handled.
#include "UIKit/UITableView.h"

#include <algorithm>
#include <set>
#include <string>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/NSIndexPath.h"
#include "objc/define.h"

namespace {

using objc::send;
using Path = std::pair<NSInteger, NSInteger>;  // (section, row)

// Filled in by registerTableView and used by the overrides below as the starting point of their
// super calls. The object's own class would not do: for a subclass instance it would find the same
// override again and recurse.
Class gTableClass = nullptr;

constexpr double kDefaultRowHeight = 44;
constexpr double kDefaultHeaderHeight = 28;

// Marks the time spent in the data source's or the delegate's code, during
// which reloads are put off.
struct OutsideCall {
    // A count rather than a flag, because these calls nest: the data source may ask the table
    // something that calls out again, and the inner return must not end the outer call's
    // protection.
    explicit OutsideCall(UITableView* t) : table(t) { ++table->outsideCalls; }
    ~OutsideCall() { --table->outsideCalls; }
    UITableView* table;
};

// True while the table is in the middle of work that a reload would disturb. Callers then queue
// the reload, skip their own layout pass or answer from the geometry already stored.
bool busy(const UITableView* t) { return t->outsideCalls > 0 || t->tiling; }
id asId(UITableView* t) { return static_cast<id>(t); }
// A Path holds the section first, while indexPath takes the row first, hence the swap.
id pathObject(Path p) { return uikit::indexPath(p.second, p.first); }
Path pathOf(id indexPath) {
    return {send<NSInteger>(indexPath, OBJC_SEL("section")), send<NSInteger>(indexPath, OBJC_SEL("row"))};
}

// ---- geometry ----

double tableWidth(UITableView* t) { return t->frame.size.width; }

double headerViewHeight(UITableView* t) {
    return t->tableHeaderView ? t->tableHeaderView->frame.size.height : 0;
}

// The delegate's answer wins, then the table's rowHeight, then 44. A negative number at either
// level means no fixed height and falls through to the next, while 0 is a real height and is kept.
double askRowHeight(UITableView* t, id delegate, Path p) {
    double fallback = t->rowHeight >= 0 ? t->rowHeight : kDefaultRowHeight;
    if (!objc::respondsTo(delegate, OBJC_SEL("tableView:heightForRowAtIndexPath:"))) return fallback;
    double h = send<double>(delegate, OBJC_SEL("tableView:heightForRowAtIndexPath:"), asId(t), pathObject(p));
    return h >= 0 ? h : fallback;  // automatic dimension (-1)
}

// Same order of choice as for rows, ending at 28, so a section takes up header space even when
// nobody has set a height.
double askHeaderHeight(UITableView* t, id delegate, NSInteger section) {
    double fallback = t->sectionHeaderHeight >= 0 ? t->sectionHeaderHeight : kDefaultHeaderHeight;
    if (!objc::respondsTo(delegate, OBJC_SEL("tableView:heightForHeaderInSection:"))) return fallback;
    double h = send<double>(delegate, OBJC_SEL("tableView:heightForHeaderInSection:"), asId(t), section);
    return h >= 0 ? h : fallback;
}

// Unlike headers, footers take no space unless the table or the delegate gives them a height.
double askFooterHeight(UITableView* t, id delegate, NSInteger section) {
    double fallback = t->sectionFooterHeight >= 0 ? t->sectionFooterHeight : 0;
    if (!objc::respondsTo(delegate, OBJC_SEL("tableView:heightForFooterInSection:"))) return fallback;
    double h = send<double>(delegate, OBJC_SEL("tableView:heightForFooterInSection:"), asId(t), section);
    return h >= 0 ? h : fallback;
}

// Asks for every count and height anew and stacks the results from the top down. With a 50-point
// header view and one section of two rows at default heights, the section header starts at 50, the
// rows at 78 and 122, and the footer at 166, which is also the content height. Cells are not
// touched; callers follow up with tile.
void computeGeometry(UITableView* t) {
    std::vector<UITableViewSection> sections;
    double y = headerViewHeight(t);
    {
        // The guard covers just the questions to the data source and delegate; a reload made from
        // one of their answers is queued instead of restarting this loop.
        OutsideCall outside(t);
        id dataSource = t->dataSource.get();
        id delegate = t->delegate.get();
        NSInteger count = 0;
        if (dataSource) {
            // A data source that does not implement the section count has one section; a table
            // without a data source has none.
            count = objc::respondsTo(dataSource, OBJC_SEL("numberOfSectionsInTableView:"))
                        ? send<NSInteger>(dataSource, OBJC_SEL("numberOfSectionsInTableView:"), asId(t))
                        : 1;
        }
        for (NSInteger s = 0; s < count; ++s) {
            UITableViewSection section;
            section.headerTop = y;
            section.headerHeight = askHeaderHeight(t, delegate, s);
            y += section.headerHeight;
            NSInteger rows = objc::respondsTo(dataSource, OBJC_SEL("tableView:numberOfRowsInSection:"))
                                 ? send<NSInteger>(dataSource, OBJC_SEL("tableView:numberOfRowsInSection:"), asId(t), s)
                                 : 0;
            for (NSInteger r = 0; r < rows; ++r) {
                double h = askRowHeight(t, delegate, {s, r});
                section.rowTops.push_back(y);
                section.rowHeights.push_back(h);
                y += h;
            }
            section.footerTop = y;
            section.footerHeight = askFooterHeight(t, delegate, s);
            y += section.footerHeight;
            sections.push_back(std::move(section));
        }
    }
    // The result is built aside and stored in one step, so questions put to the table during the
    // callbacks above are answered from the previous geometry, not from a half-built one.
    t->sections = std::move(sections);
    if (t->tableFooterView) {
        CGRect f = t->tableFooterView->frame;
        // The footer view sits below the last section, so it can be placed only now. It keeps its
        // own height and takes the table's width.
        send(t->tableFooterView.get(), OBJC_SEL("setFrame:"), CGRectMake(0, y, tableWidth(t), f.size.height));
        y += f.size.height;
    }
    // Sent after the sections are stored, so that code reacting to the new content size works with
    // matching row positions.
    send(asId(t), OBJC_SEL("setContentSize:"), CGSizeMake(tableWidth(t), y));
}

// The section is checked before it is used as an index; the order of these tests matters.
bool validPath(const UITableView* t, Path p) {
    return p.first >= 0 && p.first < static_cast<NSInteger>(t->sections.size()) && p.second >= 0 &&
           p.second < static_cast<NSInteger>(t->sections[p.first].rowTops.size());
}

// Does no range check: the path must come from visiblePaths or have passed validPath against the
// current sections. The width is read from the frame each time, so a resize needs no new geometry.
CGRect rowRect(UITableView* t, Path p) {
    const UITableViewSection& s = t->sections[p.first];
    return CGRectMake(0, s.rowTops[p.second], tableWidth(t), s.rowHeights[p.second]);
}

// Rows whose rectangles meet the visible window, in order. A row of no height
// counts while its top lies inside the window.
std::vector<Path> visiblePaths(UITableView* t) {
    // In a window 100 points high at offset 0, with a 28-point header and 44-point rows, the rows
    // at 28 and 72 are returned. The next one starts at 116, past the bottom, and ends the search.
    std::vector<Path> paths;
    double top = t->boundsOrigin.y;
    double bottom = top + t->frame.size.height;
    if (t->frame.size.height <= 0) return paths;
    for (NSInteger s = 0; s < static_cast<NSInteger>(t->sections.size()); ++s) {
        const UITableViewSection& section = t->sections[s];
        for (NSInteger r = 0; r < static_cast<NSInteger>(section.rowTops.size()); ++r) {
            double rowTop = section.rowTops[r];
            double rowBottom = rowTop + section.rowHeights[r];
            // The comparisons are strict for rows with height, so a row that merely touches the
            // window's edge is left out.
            bool meets = section.rowHeights[r] > 0 ? rowTop < bottom && rowBottom > top
                                                   : rowTop >= top && rowTop < bottom;
            if (meets) paths.push_back({s, r});
            // Row tops never decrease from one row to the next, so nothing after this row can be
            // visible.
            if (rowTop >= bottom) return paths;
        }
    }
    return paths;
}

// ---- cells ----

objc::Strong<> cellFromDataSource(UITableView* t, Path p) {
    id cell = nil;
    {
        OutsideCall outside(t);
        id dataSource = t->dataSource.get();
        if (objc::respondsTo(dataSource, OBJC_SEL("tableView:cellForRowAtIndexPath:"))) {
            cell = send<id>(dataSource, OBJC_SEL("tableView:cellForRowAtIndexPath:"), asId(t), pathObject(p));
        }
    }
    // A data source that gives no cell gets an empty row rather than a crash.
    if (!cell) {
        // alloc and init already hand over a reference, so it is adopted; a cell from the data
        // source below is retained instead. Either way the caller gets one strong reference.
        return objc::adopt(send<id>(objc::alloc("UITableViewCell"), OBJC_SEL("initWithStyle:reuseIdentifier:"),
                                    NSInteger(0), static_cast<id>(nil)));
    }
    return objc::retain(cell);
}

void removeCell(UITableView* t, id cell) {
    // A cell that has meanwhile been moved into another view is left where it is.
    if (cell && send<id>(cell, OBJC_SEL("superview")) == asId(t)) send(cell, OBJC_SEL("removeFromSuperview"));
}

// Places the cell, lets the delegate see it, then shows it.
void present(UITableView* t, Path p, id cell) {
    // The frame is set before the delegate is called, so willDisplayCell sees the cell at its
    // final place and size, and the delegate's changes are in before the layout at the end.
    send(cell, OBJC_SEL("setFrame:"), rowRect(t, p));
    id delegate = t->delegate.get();
    if (objc::respondsTo(delegate, OBJC_SEL("tableView:willDisplayCell:forRowAtIndexPath:"))) {
        OutsideCall outside(t);
        send(delegate, OBJC_SEL("tableView:willDisplayCell:forRowAtIndexPath:"), asId(t), cell, pathObject(p));
    }
    // A cell that is already in the table, such as one the data source returned again on a reload,
    // is not added a second time.
    if (send<id>(cell, OBJC_SEL("superview")) != asId(t)) send(asId(t), OBJC_SEL("addSubview:"), cell);
    send(cell, OBJC_SEL("layoutIfNeeded"));
}

void catchUp(UITableView* t);

// Brings the cells in line with the rows on screen.
void tile(UITableView* t) {
    // The tiling flag stops this from running inside itself: adding or laying out cells can change
    // the offset and call back here. Before the first load there are no rows to place.
    if (!t->loaded || t->tiling) return;
    // Delegate and data source code run below and may drop the last outside reference to the
    // table; this one keeps it alive until the end.
    objc::Strong<> keepAlive = objc::retain(asId(t));
    t->tiling = true;
    std::vector<Path> wanted = visiblePaths(t);
    std::set<Path> wantedSet(wanted.begin(), wanted.end());

    // Departing cells are taken out of visibleCells before any callback runs, so the delegate
    // never finds them through cellForRowAtIndexPath:. The strong references here keep them alive
    // for didEndDisplayingCell after they have left the view.
    std::vector<std::pair<Path, objc::Strong<>>> leaving;
    for (auto it = t->visibleCells.begin(); it != t->visibleCells.end();) {
        if (wantedSet.count(it->first)) {
            ++it;
        } else {
            leaving.emplace_back(it->first, std::move(it->second));
            it = t->visibleCells.erase(it);
        }
    }
    id delegate = t->delegate.get();
    for (auto& [path, cell] : leaving) {
        removeCell(t, cell.get());
        if (objc::respondsTo(delegate, OBJC_SEL("tableView:didEndDisplayingCell:forRowAtIndexPath:"))) {
            OutsideCall outside(t);
            send(delegate, OBJC_SEL("tableView:didEndDisplayingCell:forRowAtIndexPath:"), asId(t), cell.get(),
                 pathObject(path));
        }
    }
    // Cells that stay are placed again, because the geometry or the table's width may have changed
    // since they were last positioned.
    for (auto& [path, cell] : t->visibleCells) send(cell.get(), OBJC_SEL("setFrame:"), rowRect(t, path));
    for (Path p : wanted) {
        if (t->visibleCells.count(p)) continue;
        objc::Strong<> cell = cellFromDataSource(t, p);
        // Recorded before it is presented, so a delegate that asks for this row's cell from
        // willDisplayCell gets it.
        t->visibleCells[p] = cell;
        present(t, p, cell.get());
    }
    // The flag has to be cleared first: catchUp does nothing while the table is busy, and reloads
    // queued during this pass would stay waiting.
    t->tiling = false;
    catchUp(t);
}

// Drops all cells, measures everything again and fetches cells for the visible rows. The old cells
// are removed directly, so the delegate gets no didEndDisplayingCell for them.
void doReloadData(UITableView* t) {
    objc::Strong<> keepAlive = objc::retain(asId(t));
    auto previous = std::move(t->visibleCells);
    t->visibleCells.clear();
    for (auto& [path, cell] : previous) removeCell(t, cell.get());
    // Set before tile, which returns at once on a table that is not loaded.
    t->loaded = true;
    computeGeometry(t);
    tile(t);
}

void doReloadRows(UITableView* t, const std::vector<Path>& requested) {
    if (!t->loaded) return;
    objc::Strong<> keepAlive = objc::retain(asId(t));
    // Holds off tile while geometry and cells are out of step: a content size change in
    // computeGeometry could otherwise start a pass before the requested cells are replaced.
    t->tiling = true;
    computeGeometry(t);
    std::set<Path> done;
    for (Path p : requested) {
        // A path given twice is handled once. Paths are checked again here because a queued
        // request may name a row that the fresh geometry no longer has.
        if (!done.insert(p).second || !validPath(t, p)) continue;
        auto it = t->visibleCells.find(p);
        // A row without a cell has nothing to replace; if it is on screen, the closing tile
        // fetches its cell.
        if (it == t->visibleCells.end()) continue;
        objc::Strong<> cell = cellFromDataSource(t, p);
        objc::Strong<> old = std::exchange(t->visibleCells[p], cell);
        // The data source may return the same cell, updated in place; removing it would take the
        // row off the screen.
        if (old.get() != cell.get()) removeCell(t, old.get());
        present(t, p, cell.get());
    }
    t->tiling = false;
    // A reloaded row may have a new height, so the others are moved, added or removed to suit.
    // This also runs reloads that were queued meanwhile.
    tile(t);
}

// Runs reloads that arrived while the table was busy. catchingUp limits this to one round: reload
// requests made by callbacks during it are dropped, otherwise a data source that reloads each time
// it is asked for a cell would keep the table going forever.
void catchUp(UITableView* t) {
    if (t->catchingUp || busy(t)) return;
    if (!t->reloadDataPending && t->reloadsPending.empty()) return;
    t->catchingUp = true;
    if (t->reloadDataPending) {
        t->reloadDataPending = false;
        // A full reload already covers every queued row, so the row requests are discarded.
        t->reloadsPending.clear();
        doReloadData(t);
    } else {
        std::vector<Path> paths = std::move(t->reloadsPending);
        // The queue is emptied before the work starts, so that these paths are not run again by a
        // later catch-up.
        t->reloadsPending.clear();
        doReloadRows(t, paths);
    }
    t->catchingUp = false;
}

// The first question about rows loads the table, as the first layout would.
void ensureLoaded(UITableView* t) {
    // Without a data source the table stays unloaded and answers as empty, so setting one later
    // still triggers the load. While busy, the question is answered from what is stored, without
    // starting a nested load.
    if (!t->loaded && t->dataSource.get() && !busy(t)) {
        doReloadData(t);
        catchUp(t);
    }
}

void fitHeaderWidth(UITableView* t) {
    if (!t->tableHeaderView) return;
    CGRect f = t->tableHeaderView->frame;
    // Sends setFrame: only when something differs, so repeated layouts do not disturb the header.
    // Its height is the view's own and is left alone.
    if (f.origin.x != 0 || f.origin.y != 0 || f.size.width != tableWidth(t)) {
        send(t->tableHeaderView.get(), OBJC_SEL("setFrame:"), CGRectMake(0, 0, tableWidth(t), f.size.height));
    }
}

// ---- methods ----

id initWithFrameStyle(UITableView* self, SEL, CGRect frame, NSInteger style) {
    id table = send<id>(self, OBJC_SEL("initWithFrame:"), frame);
    // The initializer may return nil or another object, so the style is written to the result and
    // not to self.
    if (table) objc::storage<UITableView>(table)->style = style;
    return table;
}

NSInteger style(UITableView* self, SEL) { return self->style; }
id dataSource(UITableView* self, SEL) { return self->dataSource.get(); }
// A new data source starts over: its rows load at the next layout or question.
void setDataSource(UITableView* self, SEL, id dataSource) {
    // Setting the same data source again keeps the loaded rows and cells.
    if (dataSource == self->dataSource.get()) return;
    self->dataSource.reset(dataSource);
    for (auto& [path, cell] : self->visibleCells) removeCell(self, cell.get());
    self->visibleCells.clear();
    self->sections.clear();
    self->loaded = false;
}

void reloadData(UITableView* self, SEL) {
    if (busy(self)) {
        // Just a flag, so several requests during one busy stretch lead to a single reload. None
        // is recorded during a catch-up.
        if (!self->catchingUp) self->reloadDataPending = true;
        return;
    }
    doReloadData(self);
    catchUp(self);
}

void reloadRows(UITableView* self, SEL, id indexPaths, NSInteger) {
    std::vector<Path> requested;
    // All paths are read and checked before anything changes, so a refused request leaves the
    // table as it was. The check also applies to requests that will only be queued.
    for (id p : ns::items(indexPaths)) requested.push_back(pathOf(p));
    // UIKit refuses a reload of a row that the table does not have.
    for (Path p : requested) {
        if (self->loaded && !validPath(self, p)) {
            throw objc::Exception("NSInternalInconsistencyException",
                                  "attempt to reload row " + std::to_string(p.second) + " from section " +
                                      std::to_string(p.first) + ", which the table does not have");
        }
    }
    if (busy(self)) {
        if (self->catchingUp) return;
        for (Path p : requested) {
            // Only rows with a cell are queued. While tile is fetching a new cell, its row is not
            // recorded yet, so a reload of that row from within cellForRowAtIndexPath: is ignored.
            bool onScreen = self->visibleCells.count(p) > 0;
            bool queued = std::find(self->reloadsPending.begin(), self->reloadsPending.end(), p) != self->reloadsPending.end();
            if (onScreen && !queued) self->reloadsPending.push_back(p);
        }
        return;
    }
    doReloadRows(self, requested);
    catchUp(self);
}

// The sections and the animation are ignored; everything is reloaded, or queued if the table is
// busy.
void reloadSections(UITableView* self, SEL, id, NSInteger) { reloadData(self, nullptr); }
// The data source must already reflect the change when this is called, since the full reload reads
// the new counts from it straight away, even between beginUpdates and endUpdates.
void insertOrDeleteRows(UITableView* self, SEL, id, NSInteger) { reloadData(self, nullptr); }
void beginUpdates(UITableView*, SEL) {}
// Heights are asked again, as the phone does when an empty update block ends.
void endUpdates(UITableView* self, SEL) {
    if (!self->loaded || busy(self)) return;
    // Existing cells are kept and moved to their new positions; only rows that come into view get
    // cells from the data source.
    computeGeometry(self);
    tile(self);
}

NSInteger numberOfSections(UITableView* self, SEL) {
    ensureLoaded(self);
    return static_cast<NSInteger>(self->sections.size());
}
NSInteger numberOfRowsInSection(UITableView* self, SEL, NSInteger section) {
    ensureLoaded(self);
    if (section < 0 || section >= static_cast<NSInteger>(self->sections.size())) return 0;
    return static_cast<NSInteger>(self->sections[section].rowTops.size());
}

// Worked out from the geometry and the offset, not from the cells held, so it can differ from
// visibleCells while a tiling pass is under way.
id indexPathsForVisibleRows(UITableView* self, SEL) {
    ensureLoaded(self);
    std::vector<id> paths;
    for (Path p : visiblePaths(self)) paths.push_back(pathObject(p));
    return ns::array(paths);
}

id visibleCells(UITableView* self, SEL) {
    ensureLoaded(self);
    std::vector<id> cells;
    for (auto& [path, cell] : self->visibleCells) cells.push_back(cell.get());
    return ns::array(cells);
}

// Finds only rows that currently have a cell; for others it answers nil and does not ask the data
// source to make one.
id cellForRow(UITableView* self, SEL, id indexPath) {
    if (!indexPath) return nil;
    ensureLoaded(self);
    auto it = self->visibleCells.find(pathOf(indexPath));
    return it == self->visibleCells.end() ? nil : it->second.get();
}

id indexPathForCell(UITableView* self, SEL, id cell) {
    for (auto& [path, c] : self->visibleCells) {
        if (c.get() == cell) return pathObject(path);
    }
    return nil;
}

CGRect rectForRow(UITableView* self, SEL, id indexPath) {
    ensureLoaded(self);
    Path p = pathOf(indexPath);
    return indexPath && validPath(self, p) ? rowRect(self, p) : CGRectZero;
}

CGRect rectForHeader(UITableView* self, SEL, NSInteger section) {
    ensureLoaded(self);
    if (section < 0 || section >= static_cast<NSInteger>(self->sections.size())) return CGRectZero;
    const UITableViewSection& s = self->sections[section];
    return CGRectMake(0, s.headerTop, tableWidth(self), s.headerHeight);
}

CGRect rectForSection(UITableView* self, SEL, NSInteger section) {
    ensureLoaded(self);
    if (section < 0 || section >= static_cast<NSInteger>(self->sections.size())) return CGRectZero;
    const UITableViewSection& s = self->sections[section];
    // Spans header, rows and footer: with a 28-point header, two 44-point rows and no footer, the
    // height is 116.
    return CGRectMake(0, s.headerTop, tableWidth(self), s.footerTop + s.footerHeight - s.headerTop);
}

// The point is in the table's own (content) coordinates.
id indexPathForRowAtPoint(UITableView* self, SEL, CGPoint point) {
    ensureLoaded(self);
    for (NSInteger s = 0; s < static_cast<NSInteger>(self->sections.size()); ++s) {
        const UITableViewSection& section = self->sections[s];
        for (NSInteger r = 0; r < static_cast<NSInteger>(section.rowTops.size()); ++r) {
            // The top edge belongs to the row and the bottom edge to the next one: with rows at 28
            // and 72, a y of 72 gives the second. Points in headers or footers match nothing, and
            // x is not considered.
            if (point.y >= section.rowTops[r] && point.y < section.rowTops[r] + section.rowHeights[r]) {
                return pathObject({s, r});
            }
        }
    }
    return nil;
}

// Cells are not recycled here: the data source makes (or keeps) its own.
id dequeueReusableCell(UITableView*, SEL, id) { return nil; }

void scrollToRow(UITableView* self, SEL, id indexPath, NSInteger position, bool) {
    ensureLoaded(self);
    Path p = pathOf(indexPath);
    if (!indexPath || !validPath(self, p)) return;
    CGRect row = rowRect(self, p);
    double height = self->frame.size.height;
    // For a 44-point row at 440 in a window 400 high, top gives 440, middle 262 and bottom 84.
    double y = row.origin.y;                                          // 1: top
    if (position == 2) y = row.origin.y + row.size.height / 2 - height / 2;  // middle
    if (position == 3) y = row.origin.y + row.size.height - height;          // bottom
    if (position == 0) {  // none: the least movement that shows the row
        double top = self->boundsOrigin.y;
        // A row that is already fully visible causes no scrolling. One above the window is aligned
        // with the top edge, one below it with the bottom edge.
        if (row.origin.y >= top && row.origin.y + row.size.height <= top + height) return;
        y = row.origin.y < top ? row.origin.y : row.origin.y + row.size.height - height;
    }
    send(asId(self), OBJC_SEL("setContentOffset:"), CGPointMake(self->boundsOrigin.x, y));
}

id tableHeaderView(UITableView* self, SEL) { return self->tableHeaderView.get(); }
void setTableHeaderView(UITableView* self, SEL, id view) {
    if (view != self->tableHeaderView.get()) {
        if (self->tableHeaderView) removeCell(self, self->tableHeaderView.get());
        self->tableHeaderView.reset(objc::storage<UIView>(view));
        if (view) send(asId(self), OBJC_SEL("addSubview:"), view);
    }
    fitHeaderWidth(self);
    // Also reached when the same view is set again, which is how a header that has changed its
    // height gets the rows below it moved.
    if (self->loaded && !busy(self)) {
        computeGeometry(self);
        tile(self);
    }
}
id tableFooterView(UITableView* self, SEL) { return self->tableFooterView.get(); }
void setTableFooterView(UITableView* self, SEL, id view) {
    if (view != self->tableFooterView.get()) {
        if (self->tableFooterView) removeCell(self, self->tableFooterView.get());
        self->tableFooterView.reset(objc::storage<UIView>(view));
        if (view) send(asId(self), OBJC_SEL("addSubview:"), view);
    }
    // computeGeometry is what positions the footer view; before the first load it waits for that.
    if (self->loaded && !busy(self)) {
        computeGeometry(self);
        tile(self);
    }
}

double rowHeight(UITableView* self, SEL) { return self->rowHeight; }
// Only stored: rows keep their heights until the geometry is next computed, by a reload or
// endUpdates for example. The same holds for the header and footer heights below.
void setRowHeight(UITableView* self, SEL, double h) { self->rowHeight = h; }
double sectionHeaderHeight(UITableView* self, SEL) { return self->sectionHeaderHeight; }
void setSectionHeaderHeight(UITableView* self, SEL, double h) { self->sectionHeaderHeight = h; }
double sectionFooterHeight(UITableView* self, SEL) { return self->sectionFooterHeight; }
void setSectionFooterHeight(UITableView* self, SEL, double h) { self->sectionFooterHeight = h; }
double estimatedRowHeight(UITableView* self, SEL) { return self->estimatedRowHeight; }
void setEstimatedRowHeight(UITableView* self, SEL, double h) { self->estimatedRowHeight = h; }
NSInteger separatorStyle(UITableView* self, SEL) { return self->separatorStyle; }
void setSeparatorStyle(UITableView* self, SEL, NSInteger style) { self->separatorStyle = style; }
id separatorColor(UITableView* self, SEL) { return self->separatorColor.get(); }
void setSeparatorColor(UITableView* self, SEL, id color) { self->separatorColor.reset(color); }
bool allowsSelection(UITableView* self, SEL) { return self->allowsSelection; }
void setAllowsSelection(UITableView* self, SEL, bool allows) { self->allowsSelection = allows; }

id indexPathForSelectedRow(UITableView* self, SEL) { return self->selectedIndexPath.get(); }
void selectRow(UITableView* self, SEL, id indexPath, bool, NSInteger) {
    // The old cell is deselected before the new one is selected, so choosing the same row again
    // leaves it selected. A nil path just clears the selection.
    if (id old = cellForRow(self, nullptr, self->selectedIndexPath.get())) send(old, OBJC_SEL("setSelected:"), false);
    self->selectedIndexPath.reset(indexPath);
    if (id cell = cellForRow(self, nullptr, indexPath)) send(cell, OBJC_SEL("setSelected:"), true);
}
void deselectRow(UITableView* self, SEL, id indexPath, bool) {
    // A request for a row other than the selected one changes nothing.
    if (!indexPath || !send<bool>(indexPath, OBJC_SEL("isEqual:"), self->selectedIndexPath.get())) return;
    if (id cell = cellForRow(self, nullptr, indexPath)) send(cell, OBJC_SEL("setSelected:"), false);
    self->selectedIndexPath = nullptr;
}

// What a tap on a visible row's cell does.
bool selectFromTap(UITableView* self, Path p) {
    // A row can be tapped only while it has a cell, selection is allowed and the cell accepts
    // interaction; otherwise the result is false and the delegate is not asked.
    auto it = self->visibleCells.find(p);
    if (it == self->visibleCells.end() || !self->allowsSelection) return false;
    if (!send<bool>(it->second.get(), OBJC_SEL("isUserInteractionEnabled"))) return false;
    objc::Strong<> keepAlive = objc::retain(asId(self));
    id delegate = self->delegate.get();
    id path = pathObject(p);
    if (objc::respondsTo(delegate, OBJC_SEL("tableView:willSelectRowAtIndexPath:"))) {
        // The delegate may answer with another path, which is then the one selected and reported,
        // or with nil to refuse the tap.
        path = send<id>(delegate, OBJC_SEL("tableView:willSelectRowAtIndexPath:"), asId(self), path);
        if (!path) return false;
    }
    send(asId(self), OBJC_SEL("selectRowAtIndexPath:animated:scrollPosition:"), path, false, NSInteger(0));
    if (objc::respondsTo(delegate, OBJC_SEL("tableView:didSelectRowAtIndexPath:"))) {
        // Called without an OutsideCall guard, so a reload made from this handler normally runs at
        // once instead of being queued.
        send(delegate, OBJC_SEL("tableView:didSelectRowAtIndexPath:"), asId(self), path);
    }
    return true;
}

void selectRowOfCell(UITableView* self, SEL, id cell) {
    for (auto& [path, c] : self->visibleCells) {
        if (c.get() == cell) {
            selectFromTap(self, path);
            // Must leave the loop here: delegate code run by the selection may reload the table
            // and change visibleCells, which would invalidate the iteration.
            return;
        }
    }
}

// The content moved: bring the cells along before the delegate hears of it.
void contentOffsetDidChange(UITableView* self, SEL) { tile(self); }

void setFrame(UITableView* self, SEL cmd, CGRect frame) {
    CGSize before = self->frame.size;
    objc::sendSuper(self, gTableClass, cmd, frame);
    // A mere move needs no work, because rows are placed in the table's own coordinates.
    if (CGSizeEqualToSize(before, self->frame.size)) return;
    fitHeaderWidth(self);
    if (self->loaded && !busy(self)) {
        // The content follows the new width but keeps its height, since the row heights are not
        // asked again. tile then widens the cells and fetches those for newly exposed rows.
        send(asId(self), OBJC_SEL("setContentSize:"), CGSizeMake(tableWidth(self), self->contentSize.height));
        tile(self);
    }
}

void setBounds(UITableView* self, SEL cmd, CGRect bounds) {
    CGSize before = self->frame.size;
    objc::sendSuper(self, gTableClass, cmd, bounds);
    // Only a change of size is handled here, and the heights are not asked again.
    if (CGSizeEqualToSize(before, self->frame.size)) return;
    fitHeaderWidth(self);
    if (self->loaded && !busy(self)) tile(self);
}

void layoutSubviews(UITableView* self, SEL cmd) {
    objc::sendSuper(self, gTableClass, cmd);
    fitHeaderWidth(self);
    if (!self->loaded) {
        // The first layout with a data source loads the table; later ones only bring the cells in
        // line, without measuring the rows again.
        ensureLoaded(self);
    } else if (!busy(self)) {
        tile(self);
    }
}

}  // namespace

namespace uikit {
bool tapRow(id tableView, NSInteger row, NSInteger section) {
    if (!isKindOf(tableView, "UITableView")) return false;
    auto* t = objc::storage<UITableView>(tableView);
    ensureLoaded(t);
    // The parameters arrive row first, but a Path is section first. The table is loaded beforehand
    // so that a tap can find its cell even before any layout.
    return selectFromTap(t, {section, row});
}
}  // namespace uikit

namespace uikit::detail {
void registerTableView() {
    // The class is kept because setFrame, setBounds and layoutSubviews need it for their super
    // calls, so this has to run before any table is created.
    gTableClass = objc::ClassBuilder<UITableView>("UITableView", "UIScrollView")
                      .method("initWithFrame:style:", initWithFrameStyle)
                      .method("style", style)
                      .method("dataSource", dataSource)
                      .method("setDataSource:", setDataSource)
                      .method("reloadData", reloadData)
                      .method("reloadRowsAtIndexPaths:withRowAnimation:", reloadRows)
                      .method("reloadSections:withRowAnimation:", reloadSections)
                      .method("insertRowsAtIndexPaths:withRowAnimation:", insertOrDeleteRows)
                      .method("deleteRowsAtIndexPaths:withRowAnimation:", insertOrDeleteRows)
                      .method("beginUpdates", beginUpdates)
                      .method("endUpdates", endUpdates)
                      .method("numberOfSections", numberOfSections)
                      .method("numberOfRowsInSection:", numberOfRowsInSection)
                      .method("indexPathsForVisibleRows", indexPathsForVisibleRows)
                      .method("visibleCells", visibleCells)
                      .method("cellForRowAtIndexPath:", cellForRow)
                      .method("indexPathForCell:", indexPathForCell)
                      .method("rectForRowAtIndexPath:", rectForRow)
                      .method("rectForHeaderInSection:", rectForHeader)
                      .method("rectForSection:", rectForSection)
                      .method("indexPathForRowAtPoint:", indexPathForRowAtPoint)
                      .method("dequeueReusableCellWithIdentifier:", dequeueReusableCell)
                      .method("scrollToRowAtIndexPath:atScrollPosition:animated:", scrollToRow)
                      .method("tableHeaderView", tableHeaderView)
                      .method("setTableHeaderView:", setTableHeaderView)
                      .method("tableFooterView", tableFooterView)
                      .method("setTableFooterView:", setTableFooterView)
                      .method("rowHeight", rowHeight)
                      .method("setRowHeight:", setRowHeight)
                      .method("sectionHeaderHeight", sectionHeaderHeight)
                      .method("setSectionHeaderHeight:", setSectionHeaderHeight)
                      .method("sectionFooterHeight", sectionFooterHeight)
                      .method("setSectionFooterHeight:", setSectionFooterHeight)
                      .method("estimatedRowHeight", estimatedRowHeight)
                      .method("setEstimatedRowHeight:", setEstimatedRowHeight)
                      .method("separatorStyle", separatorStyle)
                      .method("setSeparatorStyle:", setSeparatorStyle)
                      .method("separatorColor", separatorColor)
                      .method("setSeparatorColor:", setSeparatorColor)
                      .method("allowsSelection", allowsSelection)
                      .method("setAllowsSelection:", setAllowsSelection)
                      .method("indexPathForSelectedRow", indexPathForSelectedRow)
                      .method("selectRowAtIndexPath:animated:scrollPosition:", selectRow)
                      .method("deselectRowAtIndexPath:animated:", deselectRow)
                      .method("_selectRowOfCell:", selectRowOfCell)
                      .method("_contentOffsetDidChange", contentOffsetDidChange)
                      .method("setFrame:", setFrame)
                      .method("setBounds:", setBounds)
                      .method("layoutSubviews", layoutSubviews)
                      .registerClass();
}
}  // namespace uikit::detail
