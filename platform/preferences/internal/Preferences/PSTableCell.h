// The cells of settings rows. A PSTableCell draws one specifier; a
// PSControlTableCell carries a control (switch, segments, slider) whose
// changes it hands to the row's setter; a PSEditableTableCell a text field.
//
//   PSTableCell            : UITableViewCell   link, list, title-value, static text, button rows
//   PSControlTableCell     : PSTableCell       `control`
//     PSSwitchTableCell, PSSegmentTableCell, PSSliderTableCell
//   PSEditableTableCell    : PSTableCell       `textField`
//
// A cell reads its value through the specifier's getter on its target
// (`readPreferenceValue:`), in `refreshCellContentsWithSpecifier:`, and
// writes a user's change through the setter (`setPreferenceValue:specifier:`).
#pragma once

#include "Preferences/StandInExport.h"
#include "UIKit/UITableViewCell.h"

struct PSTableCell : UITableViewCell {
    objc::Strong<> specifier;
    NSInteger type = 0;
};

struct PSControlTableCell : PSTableCell {
    objc::Strong<> control;
};

struct PSEditableTableCell : PSTableCell {
    objc::Strong<> textField;
};

namespace preferences PREFERENCES_STANDIN_EXPORT {

// The cell class for a cell kind ("PSSwitchTableCell" for PSSwitchCell, ...).
const char* cellClassForType(NSInteger cellType);

// A new cell (+1) of the class for the specifier's kind, holding the
// specifier; its contents are read by `refreshCellContentsWithSpecifier:`.
id newCellForSpecifier(id specifier);

}  // namespace preferences
