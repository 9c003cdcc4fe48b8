/*
 * Answers a table's data source and delegate messages from plain vectors and maps that a test
 * fills in, and records what the table asks and reports. A test gets a source from makeListSource,
 * adjusts it through fixture(), then hands it to makeTable, which loads the table. From there the
 * table calls the functions registered on the class, which receive the ListFixture storage as
 * self. The sized class inherits the plain one's methods and adds heights, so the same storage
 * serves both.
 */
#include "ListFixture.h"

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "UIKit/NSIndexPath.h"

using objc::send;

namespace {

ListFixture* self_(id object) { return objc::storage<ListFixture>(object); }
// The pair compares by value, so a lookup works whichever index path object the table passes in.
std::pair<NSInteger, NSInteger> key(id indexPath) {
    return {send<NSInteger>(indexPath, "section"), send<NSInteger>(indexPath, "row")};
}

NSInteger numberOfSections(ListFixture* self, SEL, id) { return static_cast<NSInteger>(self->rowsPerSection.size()); }
NSInteger numberOfRows(ListFixture* self, SEL, id, NSInteger section) {
    // With rows {3, 5}, section 1 gives 5 and section 2 gives 0 instead of a read past the end.
    return section < static_cast<NSInteger>(self->rowsPerSection.size()) ? self->rowsPerSection[section] : 0;
}

id cellForRow(ListFixture* self, SEL, id table, id indexPath) {
    auto k = key(indexPath);
    // Logged and counted before the hook runs, so a hook that makes the table ask again finds this
    // request already on record.
    self->log.push_back("cell " + pathText(indexPath));
    ++self->cellsMade;
    if (self->whileMakingCell) self->whileMakingCell(table, k.first, k.second);
    if (self->keepCells) {
        // The first request leaves an empty Strong in the map and fills it below; later requests
        // for that row find the same cell.
        auto& kept = self->keptCells[k];
        if (!kept) {
            kept = objc::adopt(send<id>(objc::alloc("UITableViewCell"), "initWithStyle:reuseIdentifier:", NSInteger(1),
                                        ns::string("row")));
        }
        // The map goes on owning the cell, so it is returned without an autorelease.
        return kept.get();
    }
    id cell = send<id>(objc::alloc("UITableViewCell"), "initWithStyle:reuseIdentifier:", NSInteger(1), ns::string("row"));
    send(send<id>(cell, "textLabel"), "setText:", ns::string(pathText(indexPath)));
    // Nothing here keeps this cell, so its creation reference goes to the pool and the table must
    // retain it to use it longer.
    return objc_autorelease(cell);
}

void willDisplay(ListFixture* self, SEL, id table, id cell, id indexPath) {
    // Where the cell is at this moment: placed, but not yet in the table.
    bool shown = send<id>(cell, "superview") == table;
    CGRect frame = send<CGRect>(cell, "frame");
    CGRect expected = send<CGRect>(table, "rectForRowAtIndexPath:", indexPath);
    // A cell met in the expected state gives "display 0.2"; the suffixes mark one that is already
    // in the table or not at its row's rectangle.
    self->log.push_back("display " + pathText(indexPath) + (shown ? " shown" : "") +
                        (CGRectEqualToRect(frame, expected) ? "" : " misplaced"));
}

void didScroll(ListFixture* self, SEL, id table) {
    // Recorded before the hook, so scrolling done inside the hook is listed after the offset that
    // caused it.
    self->scrolledTo.push_back(send<CGPoint>(table, "contentOffset").y);
    if (self->whileScrolling) self->whileScrolling(table);
}

void didSelect(ListFixture* self, SEL, id, id indexPath) { self->selected.push_back(key(indexPath)); }

double heightForRow(ListFixture* self, SEL, id, id indexPath) {
    // find() leaves the map as it is, where operator[] would add a height of 0 for the row.
    auto it = self->rowHeights.find(key(indexPath));
    return it == self->rowHeights.end() ? 44.0 : it->second;
}
double heightForHeader(ListFixture* self, SEL, id, NSInteger section) {
    return section < static_cast<NSInteger>(self->headerHeights.size()) ? self->headerHeights[section] : 28.0;
}

}  // namespace

Class listSourceClass() {
    static Class cls = objc::ClassBuilder<ListFixture>("ListTestSource", "NSObject")
                           .method("numberOfSectionsInTableView:", numberOfSections)
                           .method("tableView:numberOfRowsInSection:", numberOfRows)
                           .method("tableView:cellForRowAtIndexPath:", cellForRow)
                           .method("tableView:willDisplayCell:forRowAtIndexPath:", willDisplay)
                           .method("scrollViewDidScroll:", didScroll)
                           .method("tableView:didSelectRowAtIndexPath:", didSelect)
                           .registerClass();
    return cls;
}

Class sizedListSourceClass() {
    // The superclass is given by name below, so it has to be registered first.
    listSourceClass();
    static Class cls = objc::ClassBuilder<ListFixture>("ListTestSizedSource", "ListTestSource")
                           .method("tableView:heightForRowAtIndexPath:", heightForRow)
                           .method("tableView:heightForHeaderInSection:", heightForHeader)
                           .registerClass();
    return cls;
}

objc::Strong<> makeListSource(bool sized, std::vector<NSInteger> rowsPerSection) {
    Class cls = sized ? sizedListSourceClass() : listSourceClass();
    auto source = objc::adopt(send<id>(objc::asId(cls), "new"));
    fixture(source.get())->rowsPerSection = std::move(rowsPerSection);
    return source;
}

// The pointer leads into the object's own storage and is good only while `source` lives.
ListFixture* fixture(id source) { return self_(source); }

objc::Strong<> makeTable(id source, double width, double height) {
    auto table = objc::adopt(send<id>(objc::alloc("UITableView"), "initWithFrame:style:", CGRectMake(0, 0, width, height),
                                      NSInteger(1)));
    // Both roles are set before reloadData, so the first load already has its answers and its
    // listener.
    send(table.get(), "setDataSource:", source);
    send(table.get(), "setDelegate:", source);
    send(table.get(), "reloadData");
    return table;
}

std::string pathText(id indexPath) {
    return std::to_string(send<NSInteger>(indexPath, "section")) + "." + std::to_string(send<NSInteger>(indexPath, "row"));
}

std::vector<std::string> visibleRows(id table) {
    std::vector<std::string> rows;
    for (id p : ns::items(send<id>(table, "indexPathsForVisibleRows"))) rows.push_back(pathText(p));
    return rows;
}
