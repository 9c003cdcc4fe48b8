// Driving a settings list as a user does, through the cells the table shows.
#include "Preferences/Driving.h"

#include <string>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "Preferences/PSSpecifier.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIKit.h"
#include "UIKit/UITableView.h"
#include "objc/define.h"

using objc::send;

namespace preferences {

namespace {

bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

bool isKind(id object, const char* className) {
    return object && send<bool>(object, "isKindOfClass:", objc_getClass(className));
}

// The end of the user's action: the screen catches up, as at the end of a
// run-loop turn.
bool laidOut(id controller, bool acted) {
    id table = send<id>(controller, "table");
    id window = uikit::windowOf(table);
    send(window ? window : table, "layoutIfNeeded");
    return acted;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The row's cell, on screen, taking touches: what a finger could use.
id usableCell(id controller, std::string_view name, const char* cellClass, std::string* error) {
    id specifier = findRow(controller, name);
    if (!specifier) {
        fail(error, "no row " + quoted(name));
        return nil;
    }
    id cell = cellForRow(controller, specifier);
    if (!cell) {
        fail(error, "row " + quoted(name) + " is not on screen");
        return nil;
    }
    if (cellClass && !isKind(cell, cellClass)) {
        fail(error, "row " + quoted(name) + " is a " + cellTypeName(send<NSInteger>(specifier, "cellType")) +
                        ", not a " + cellClass);
        return nil;
    }
    bool controlEnabled = true;
    if (isKind(cell, "PSControlTableCell")) controlEnabled = send<bool>(send<id>(cell, "control"), "isEnabled");
    if (!send<bool>(cell, "isUserInteractionEnabled") || !controlEnabled) {
        fail(error, "row " + quoted(name) + " is disabled");
        return nil;
    }
    return cell;
}

std::string shownValue(id cell) {
    if (isKind(cell, "PSSwitchTableCell")) return send<bool>(send<id>(cell, "control"), "isOn") ? "on" : "off";
    if (isKind(cell, "PSSegmentTableCell")) {
        id segments = send<id>(cell, "control");
        NSInteger index = send<NSInteger>(segments, "selectedSegmentIndex");
        if (index < 0) return "";
        return ns::text(send<id>(segments, "titleForSegmentAtIndex:", NSUInteger(index)));
    }
    if (isKind(cell, "PSSliderTableCell")) {
        return ns::formatText("%g", static_cast<double>(send<float>(send<id>(cell, "control"), "value")));
    }
    if (isKind(cell, "PSEditableTableCell")) return ns::text(send<id>(send<id>(cell, "textField"), "text"));
    return ns::text(send<id>(send<id>(cell, "detailTextLabel"), "text"));
}

}  // namespace

id findRow(id controller, std::string_view name) {
    if (!controller || name.empty()) return nil;
    // Read in place: the rows are looked at on every touch.
    auto holds = [name](id string) { return ns::isString(string) && objc::storage<NSString>(string)->text == name; };
    const auto all = ns::items(send<id>(controller, "specifiers"));
    for (id s : all)
        if (holds(property(s, "key"))) return s;
    for (id s : all)
        if (holds(send<id>(s, "name"))) return s;
    for (id s : all)
        if (holds(send<id>(s, "identifier"))) return s;
    return nil;
}

id cellForRow(id controller, id specifier) {
    id indexPath = send<id>(controller, "indexPathForSpecifier:", specifier);
    if (!indexPath || send<NSInteger>(indexPath, "row") == NSNotFound) return nil;
    id table = send<id>(controller, "table");
    id cell = send<id>(table, "cellForRowAtIndexPath:", indexPath);
    if (!cell && objc::respondsTo(table, "scrollToRowAtIndexPath:atScrollPosition:animated:")) {
        // A finger would scroll to it first.
        send(table, "scrollToRowAtIndexPath:atScrollPosition:animated:", indexPath, NSInteger(0), false);
        cell = send<id>(table, "cellForRowAtIndexPath:", indexPath);
    }
    return cell;
}

std::vector<RowState> rows(id controller) {
    objc::AutoreleasePool pool;
    std::vector<RowState> result;
    int section = -1, row = 0;
    id table = send<id>(controller, "table");
    const auto specifiers = ns::items(send<id>(controller, "specifiers"));
    result.reserve(specifiers.size());
    for (id s : specifiers) {
        RowState state;
        state.key = ns::text(property(s, "key"));
        state.label = ns::text(send<id>(s, "name"));
        NSInteger type = send<NSInteger>(s, "cellType");
        state.kind = cellTypeName(type);
        if (type == PSGroupCell) {
            ++section;
            row = 0;
            state.section = section;
            state.footer = ns::text(property(s, "footerText"));
        } else {
            if (section < 0) section = 0;
            state.section = section;
            state.row = row++;
            // Reading the list does not scroll it: rows off screen show nothing.
            // The walk counts sections and rows as the table does, so each
            // row's cell is one look-up, not a search of the whole list.
            if (id cell = send<id>(table, "cellForRowAtIndexPath:", uikit::indexPath(state.row, state.section))) {
                state.onScreen = true;
                bool controlEnabled = true;
                if (isKind(cell, "PSControlTableCell")) {
                    controlEnabled = send<bool>(send<id>(cell, "control"), "isEnabled");
                }
                state.enabled = send<bool>(cell, "isUserInteractionEnabled") && controlEnabled;
                state.value = shownValue(cell);
            }
        }
        result.push_back(std::move(state));
    }
    return result;
}

bool toggleRow(id controller, std::string_view name, std::optional<bool> on, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, "PSSwitchTableCell", error);
    if (!cell) return false;
    id control = send<id>(cell, "control");
    // A tap flips the switch; asking for the state it already has changes nothing.
    if (on && send<bool>(control, "isOn") == *on) return true;
    if (!uikit::toggleSwitch(control)) return fail(error, "row " + quoted(name) + " is disabled");
    return laidOut(controller, true);
}

bool chooseSegment(id controller, std::string_view name, std::string_view titleOrValue, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, "PSSegmentTableCell", error);
    if (!cell) return false;
    id specifier = send<id>(cell, "specifier");
    auto values = ns::items(send<id>(specifier, "values"));
    id titles = send<id>(specifier, "titleDictionary");
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string title = ns::text(send<id>(titles, "objectForKey:", values[i]));
        if (title == titleOrValue || ns::describe(values[i]) == titleOrValue) {
            if (!uikit::selectSegment(send<id>(cell, "control"), static_cast<NSInteger>(i))) {
                return fail(error, "row " + quoted(name) + " is disabled");
            }
            return laidOut(controller, true);
        }
    }
    return fail(error, "row " + quoted(name) + " has no choice " + quoted(titleOrValue));
}

bool setSliderValue(id controller, std::string_view name, double value, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, "PSSliderTableCell", error);
    if (!cell) return false;
    if (!uikit::slide(send<id>(cell, "control"), static_cast<float>(value))) {
        return fail(error, "row " + quoted(name) + " is disabled");
    }
    return laidOut(controller, true);
}

bool setText(id controller, std::string_view name, std::string_view text, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, "PSEditableTableCell", error);
    if (!cell) return false;
    if (!uikit::enterText(send<id>(cell, "textField"), std::string(text).c_str())) {
        return fail(error, "row " + quoted(name) + " is disabled");
    }
    return laidOut(controller, true);
}

id tapRow(id controller, std::string_view name, std::string* error) {
    id cell = usableCell(controller, name, nullptr, error);
    if (!cell) return nil;
    id indexPath = send<id>(controller, "indexPathForSpecifier:", send<id>(cell, "specifier"));
    id before = send<id>(send<id>(controller, "navigationController"), "topViewController");
    uikit::tapRow(send<id>(controller, "table"), send<NSInteger>(indexPath, "row"),
                  send<NSInteger>(indexPath, "section"));
    id after = send<id>(send<id>(controller, "navigationController"), "topViewController");
    laidOut(controller, true);
    return after != before ? after : nil;
}

id openDetail(id controller, id specifier) {
    Class cls = send<Class>(specifier, "detailControllerClass");
    id navigation = send<id>(controller, "navigationController");
    if (!cls || !navigation) return nil;
    id detail = send<id>(send<id>(objc::asId(cls), "alloc"), "init");
    if (!detail) return nil;
    if (objc::respondsTo(detail, "setSpecifier:")) send(detail, "setSpecifier:", specifier);
    send(navigation, "pushViewController:animated:", detail, true);
    objc_release(detail);
    return detail;
}

}  // namespace preferences
