// Driving a settings list as a user does, through the cells the table shows.
#include "Preferences/Driving.h"

#include <string>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "InPlace.h"
#include "Preferences/PSSpecifier.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIKit.h"
#include "UIKit/UITableView.h"
#include "objc/define.h"

using objc::send;
using preferences::detail::itemsOf;

namespace preferences {

namespace {

// Finds a row by name, gets the cell the table shows for it, and acts on that cell's control as a
// touch would. The toggle, segment, slider, text and tap functions all start at usableCell, which
// turns an unknown row, a missing cell, a wrong cell class or a disabled cell into a reason in
// `error`. After acting they lay the window out so the change shows. rows() reads its values from
// the same cells but never scrolls to them. No row or cell is remembered between calls.
bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

// `cls` as OBJC_CLASS gives it: the framework's cell classes are found once per call site.
bool isKind(id object, id cls) {
    // Nil is of no kind, so callers may pass a missing object. The class arrives as an id and is
    // cast back for the message.
    return object && send<bool>(object, OBJC_SEL("isKindOfClass:"), reinterpret_cast<Class>(cls));
}

// The end of the user's action: the screen catches up, as at the end of a
// run-loop turn.
bool laidOut(id controller, bool acted) {
    // The whole window is laid out when the table is in one, since a pushed controller changes
    // views outside the table; otherwise the table alone. `acted` is handed straight back so a
    // caller can end with this call.
    id table = send<id>(controller, OBJC_SEL("table"));
    id window = uikit::windowOf(table);
    send(window ? window : table, OBJC_SEL("layoutIfNeeded"));
    return acted;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The cell takes touches, and so does its control when it has one.
bool takesTouches(id cell) {
    // A cell that is no PSControlTableCell counts as having an enabled control, so plain and text
    // rows depend on the cell's own flag alone.
    const bool controlEnabled = !isKind(cell, OBJC_CLASS("PSControlTableCell")) ||
                                send<bool>(send<id>(cell, OBJC_SEL("control")), OBJC_SEL("isEnabled"));
    return send<bool>(cell, OBJC_SEL("isUserInteractionEnabled")) && controlEnabled;
}

// The row's cell, on screen, taking touches: what a finger could use. With
// `cellClass`, only a cell of that class will do.
id usableCell(id controller, std::string_view name, id cellClass, std::string* error) {
    id specifier = findRow(controller, name);
    if (!specifier) {
        fail(error, "no row " + quoted(name));
        return nil;
    }
    // This may scroll the list, so a call that goes on to fail on the cell's class or a disabled
    // control can still have moved it.
    id cell = cellForRow(controller, specifier);
    if (!cell) {
        // Group rows end here too: they are found by name, but cellForRow gives nil for them.
        fail(error, "row " + quoted(name) + " is not on screen");
        return nil;
    }
    // The test goes by the cell's class, while the message names the row's kind: toggling a slider
    // row says it is a PSSliderCell, not a PSSwitchTableCell. tapRow passes nil and takes a cell
    // of any class.
    if (cellClass && !isKind(cell, cellClass)) {
        fail(error, "row " + quoted(name) + " is a " + cellTypeName(send<NSInteger>(specifier, OBJC_SEL("cellType"))) +
                        ", not a " + class_getName(reinterpret_cast<Class>(cellClass)));
        return nil;
    }
    if (!takesTouches(cell)) {
        fail(error, "row " + quoted(name) + " is disabled");
        return nil;
    }
    return cell;
}

std::string shownValue(id cell) {
    if (isKind(cell, OBJC_CLASS("PSSwitchTableCell"))) {
        return send<bool>(send<id>(cell, OBJC_SEL("control")), OBJC_SEL("isOn")) ? "on" : "off";
    }
    if (isKind(cell, OBJC_CLASS("PSSegmentTableCell"))) {
        id segments = send<id>(cell, OBJC_SEL("control"));
        NSInteger index = send<NSInteger>(segments, OBJC_SEL("selectedSegmentIndex"));
        // A negative index means no segment is selected, so there is no title to ask for.
        if (index < 0) return "";
        return ns::text(send<id>(segments, OBJC_SEL("titleForSegmentAtIndex:"), NSUInteger(index)));
    }
    if (isKind(cell, OBJC_CLASS("PSSliderTableCell"))) {
        // The float is widened for formatting, and %g keeps six significant digits, so a stored
        // 0.1f reads "0.1" and not its longer binary expansion.
        const float value = send<float>(send<id>(cell, OBJC_SEL("control")), OBJC_SEL("value"));
        return ns::formatText("%g", static_cast<double>(value));
    }
    if (isKind(cell, OBJC_CLASS("PSEditableTableCell"))) {
        return ns::text(send<id>(send<id>(cell, OBJC_SEL("textField")), OBJC_SEL("text")));
    }
    return ns::text(send<id>(send<id>(cell, OBJC_SEL("detailTextLabel")), OBJC_SEL("text")));
}

}  // namespace

id findRow(id controller, std::string_view name) {
    if (!controller || name.empty()) return nil;
    // Read in place: the rows are looked at on every touch. (A name is never
    // empty, so the empty text of a non-string never matches.)
    auto holds = [name](id string) { return ns::textView(string) == name; };
    // The three passes run in order over the whole list, so a key beats a label wherever it
    // stands: if row 0 is labelled "wifi" and row 4 has the key "wifi", row 4 is found. Within a
    // pass the first match wins. The span points into the array itself, so the loops may only send
    // getters.
    const auto all = itemsOf(send<id>(controller, OBJC_SEL("specifiers")));
    for (id s : all)
        if (holds(property(s, "key"))) return s;
    for (id s : all)
        if (holds(send<id>(s, OBJC_SEL("name")))) return s;
    for (id s : all)
        if (holds(send<id>(s, OBJC_SEL("identifier")))) return s;
    return nil;
}

id cellForRow(id controller, id specifier) {
    id indexPath = send<id>(controller, OBJC_SEL("indexPathForSpecifier:"), specifier);
    // The path's row is NSNotFound for a group row and for a specifier that is not in the list;
    // neither has a cell.
    if (!indexPath || send<NSInteger>(indexPath, OBJC_SEL("row")) == NSNotFound) return nil;
    id table = send<id>(controller, OBJC_SEL("table"));
    id cell = send<id>(table, OBJC_SEL("cellForRowAtIndexPath:"), indexPath);
    if (!cell && objc::respondsTo(table, OBJC_SEL("scrollToRowAtIndexPath:atScrollPosition:animated:"))) {
        // A finger would scroll to it first.
        send(table, OBJC_SEL("scrollToRowAtIndexPath:atScrollPosition:animated:"), indexPath, NSInteger(0), false);
        // Scrolling makes the table build the cell, so the look-up is repeated. It may still give
        // nil, which usableCell reports as not on screen.
        cell = send<id>(table, OBJC_SEL("cellForRowAtIndexPath:"), indexPath);
    }
    return cell;
}

std::vector<RowState> rows(id controller) {
    objc::AutoreleasePool pool;
    std::vector<RowState> result;
    // Section starts at -1 so that the first group becomes section 0. Rows before any group also
    // get section 0, and the next group is then 1: for switch, group, slider the results are
    // (section 0, row 0), (1, -1), (1, 0).
    int section = -1, row = 0;
    id table = send<id>(controller, OBJC_SEL("table"));
    // Not itemsOf here: asking the table for cells in this loop can run the data source and the
    // rows' getters, while an in-place view needs the array to stay unchanged.
    const auto specifiers = ns::items(send<id>(controller, OBJC_SEL("specifiers")));
    result.reserve(specifiers.size());
    for (id s : specifiers) {
        RowState state;
        state.key = ns::text(property(s, "key"));
        state.label = ns::text(send<id>(s, OBJC_SEL("name")));
        NSInteger type = send<NSInteger>(s, OBJC_SEL("cellType"));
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
            id path = uikit::indexPath(state.row, state.section);
            if (id cell = send<id>(table, OBJC_SEL("cellForRowAtIndexPath:"), path)) {
                // For a row off screen `enabled` keeps its default of true and `value` stays
                // empty, so both mean something only when onScreen is set.
                state.onScreen = true;
                state.enabled = takesTouches(cell);
                state.value = shownValue(cell);
            }
        }
        result.push_back(std::move(state));
    }
    return result;
}

bool toggleRow(id controller, std::string_view name, std::optional<bool> on, std::string* error) {
    objc::AutoreleasePool pool;
    // The row must be usable even when it already has the wanted state: a disabled switch that is
    // on still fails when asked to be on.
    id cell = usableCell(controller, name, OBJC_CLASS("PSSwitchTableCell"), error);
    if (!cell) return false;
    id control = send<id>(cell, OBJC_SEL("control"));
    // A tap flips the switch; asking for the state it already has changes nothing.
    if (on && send<bool>(control, OBJC_SEL("isOn")) == *on) return true;
    if (!uikit::toggleSwitch(control)) return fail(error, "row " + quoted(name) + " is disabled");
    return laidOut(controller, true);
}

bool chooseSegment(id controller, std::string_view name, std::string_view titleOrValue, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, OBJC_CLASS("PSSegmentTableCell"), error);
    if (!cell) return false;
    id specifier = send<id>(cell, OBJC_SEL("specifier"));
    // Read in place: the walk ends with the one send that can change the row.
    const auto values = itemsOf(send<id>(specifier, OBJC_SEL("values")));
    id titles = send<id>(specifier, OBJC_SEL("titleDictionary"));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The position in `values` is taken as the segment's index. Each value is tried by title,
        // then by its own text, before the next one: with values 0 and 1 titled "1" and "High",
        // asking for "1" picks segment 0 by its title.
        if (ns::textView(send<id>(titles, OBJC_SEL("objectForKey:"), values[i].get())) == titleOrValue ||
            ns::describe(values[i]) == titleOrValue) {
            if (!uikit::selectSegment(send<id>(cell, OBJC_SEL("control")), static_cast<NSInteger>(i))) {
                return fail(error, "row " + quoted(name) + " is disabled");
            }
            return laidOut(controller, true);
        }
    }
    // A row with no `values` array also ends here, since itemsOf gives an empty span for nil.
    return fail(error, "row " + quoted(name) + " has no choice " + quoted(titleOrValue));
}

bool setSliderValue(id controller, std::string_view name, double value, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, OBJC_CLASS("PSSliderTableCell"), error);
    if (!cell) return false;
    // The control works in float, so the value is narrowed here and shownValue may read back a
    // slightly rounded number.
    if (!uikit::slide(send<id>(cell, OBJC_SEL("control")), static_cast<float>(value))) {
        return fail(error, "row " + quoted(name) + " is disabled");
    }
    return laidOut(controller, true);
}

bool setText(id controller, std::string_view name, std::string_view text, std::string* error) {
    objc::AutoreleasePool pool;
    id cell = usableCell(controller, name, OBJC_CLASS("PSEditableTableCell"), error);
    if (!cell) return false;
    // The view need not end in a null character, so it is copied for c_str(); the temporary lives
    // until the call returns.
    if (!uikit::enterText(send<id>(cell, OBJC_SEL("textField")), std::string(text).c_str())) {
        return fail(error, "row " + quoted(name) + " is disabled");
    }
    return laidOut(controller, true);
}

id tapRow(id controller, std::string_view name, std::string* error) {
    id cell = usableCell(controller, name, nil, error);
    if (!cell) return nil;
    id indexPath = send<id>(controller, OBJC_SEL("indexPathForSpecifier:"), send<id>(cell, OBJC_SEL("specifier")));
    // The controller on top is noted before the tap, since comparing it afterwards is the only
    // sign that the tap pushed something.
    id before = send<id>(send<id>(controller, OBJC_SEL("navigationController")), OBJC_SEL("topViewController"));
    uikit::tapRow(send<id>(controller, OBJC_SEL("table")), send<NSInteger>(indexPath, OBJC_SEL("row")),
                  send<NSInteger>(indexPath, OBJC_SEL("section")));
    id after = send<id>(send<id>(controller, OBJC_SEL("navigationController")), OBJC_SEL("topViewController"));
    laidOut(controller, true);
    // Nil with `error` untouched means the tap went through but pushed nothing, as with a button
    // row that only sends its action. On a refusal usableCell has written the reason.
    return after != before ? after : nil;
}

id openDetail(id controller, id specifier) {
    Class cls = send<Class>(specifier, OBJC_SEL("detailControllerClass"));
    id navigation = send<id>(controller, OBJC_SEL("navigationController"));
    // Without a navigation controller there is nowhere to push, so no instance is made at all.
    if (!cls || !navigation) return nil;
    id detail = send<id>(send<id>(objc::asId(cls), OBJC_SEL("alloc")), OBJC_SEL("init"));
    if (!detail) return nil;
    // The row is handed over before the push, so the new controller already knows it when its view
    // loads and appears.
    if (objc::respondsTo(detail, OBJC_SEL("setSpecifier:"))) send(detail, OBJC_SEL("setSpecifier:"), specifier);
    send(navigation, OBJC_SEL("pushViewController:animated:"), detail, true);
    // Gives up the reference from alloc. From here the navigation controller's hold keeps the
    // detail alive, and the caller gets it without owning it.
    objc_release(detail);
    return detail;
}

}  // namespace preferences
