// Driving a settings list from C++ the way a user does: find a row, read what
// it shows, flip its switch, pick a segment, move its slider, type into its
// text field, open its detail list. Used by the Settings app host of the
// simulated device, and by tests.
//
// Rows are named by their "key", else their label, else their identifier.
// A row is only driven through its cell as the table shows it, so a
// disabled row (its cell takes no touches, or its control is disabled)
// refuses with an error, as it would for a finger.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Preferences/StandInExport.h"
#include "objc/runtime.h"

namespace preferences PREFERENCES_STANDIN_EXPORT {

struct RowState {
    std::string key;     // "" for rows without one
    std::string label;
    std::string kind;    // "PSSwitchCell", ...
    int section = 0;
    int row = -1;        // -1 for group rows
    bool onScreen = false;  // the table shows a cell for it; enabled and value come from that cell
    bool enabled = true;    // the cell takes touches and its control is enabled
    std::string value;      // what the row shows: "on"/"off", the segment title, the text; "" when nothing
    std::string footer;  // for group rows
};

// The specifier of a row (+0), or nil.
id findRow(id controller, std::string_view name);

// The cell the table shows for a row (+0), scrolling the list to the row
// first when it is off screen, as a finger would; nil for a group row.
id cellForRow(id controller, id specifier);

// Every row of the list in display order, group rows included. Does not scroll.
std::vector<RowState> rows(id controller);

// Sets a switch row (flips it when `on` is not given). False with a reason
// when there is no such row, it is no switch, or it is disabled.
bool toggleRow(id controller, std::string_view name, std::optional<bool> on, std::string* error = nullptr);
// Picks a segment by its title or its value's text.
bool chooseSegment(id controller, std::string_view name, std::string_view titleOrValue, std::string* error = nullptr);
bool setSliderValue(id controller, std::string_view name, double value, std::string* error = nullptr);
bool setText(id controller, std::string_view name, std::string_view text, std::string* error = nullptr);

// Selects a row as a tap does: a detail row pushes its controller onto the
// list's navigation controller, a button row sends its action. Returns the
// pushed controller (+0) when there is one.
id tapRow(id controller, std::string_view name, std::string* error = nullptr);

// Opens a detail row's controller: a new instance given the row through
// `setSpecifier:`, pushed on the list's navigation controller. Returns it (+0).
id openDetail(id controller, id specifier);

}  // namespace preferences
