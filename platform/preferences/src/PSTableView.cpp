// PSTableView: the table of a settings list.
#include <algorithm>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "Registration.h"
#include "UIKit/UIKit.h"
#include "UIKit/UITableView.h"
#include "objc/define.h"

using objc::send;

// The list's table. Row reloads asked for while a row's value changes (a
// switch flipped, a value written, a dependent row updated) take effect at
// the next layout pass, as the phone's table updates its visible cells: by
// then the change is stored, and the new cells show it.
struct PSTableView : UITableView {
    std::vector<std::pair<NSInteger, NSInteger>> pendingReloads;  // (section, row)
    bool flushing = false;
};

namespace preferences {

namespace {

Class tableViewClass = nullptr;

void deferReloadRows(id self, SEL, id indexPaths, NSInteger animation) {
    auto* t = objc::storage<PSTableView>(self);
    // Rows are being made afresh right now; asking again changes nothing.
    if (t->flushing) return;
    for (id p : ns::items(indexPaths)) {
        std::pair<NSInteger, NSInteger> path{send<NSInteger>(p, "section"), send<NSInteger>(p, "row")};
        if (std::find(t->pendingReloads.begin(), t->pendingReloads.end(), path) == t->pendingReloads.end()) {
            t->pendingReloads.push_back(path);
        }
    }
    send(self, "setNeedsLayout");
}

void layoutTable(id self, SEL cmd) {
    objc::sendSuper(self, tableViewClass, cmd);
    auto* t = objc::storage<PSTableView>(self);
    if (t->pendingReloads.empty() || t->flushing) return;
    objc::Strong<> keep = objc::retain(self);
    std::vector<id> paths;
    for (auto [section, row] : std::exchange(t->pendingReloads, {})) paths.push_back(uikit::indexPath(row, section));
    t->flushing = true;
    objc::sendSuper(self, tableViewClass, "reloadRowsAtIndexPaths:withRowAnimation:", ns::array(paths),
                    uikit::kTableViewRowAnimationNone);
    t->flushing = false;
}

}  // namespace

namespace detail {

void registerTableView() {
    tableViewClass = objc::ClassBuilder<PSTableView>("PSTableView", "UITableView")
                         .method("reloadRowsAtIndexPaths:withRowAnimation:", deferReloadRows)
                         .method("layoutSubviews", layoutTable)
                         .registerClass();
}

}  // namespace detail
}  // namespace preferences
