// The cells of settings rows: labels from the specifier, a control whose
// user changes go to the row's setter, a text field for text rows.
#include "Preferences/PSTableCell.h"

#include <cmath>
#include <string>

#include "Foundation/Foundation.h"
#include "InPlace.h"
#include "Preferences/PSSpecifier.h"
#include "Registration.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"

using objc::send;
using objc::sendSuper;
using preferences::detail::itemsOf;

namespace preferences {

namespace {

// Event bits as UIControl expects them. setControl must remove its action with the same bit it
// added it with, or the old registration stays.
constexpr NSUInteger kValueChanged = 1u << 12;
constexpr NSUInteger kEditingDidEnd = 1u << 18;
// UITableViewCell's own style numbers. Value1 is the one with a detail label at the right edge,
// where a row's value appears.
constexpr NSInteger kStyleDefault = 0;
constexpr NSInteger kStyleValue1 = 1;
constexpr NSInteger kAccessoryDisclosureIndicator = 1;

// Filled by registerCells and used as the starting point for sendSuper. It must be the class that
// implements the method, not the class of the object: for a PSSwitchTableCell, starting from the
// object's own class would find controlCellInit again and recurse without end.
Class tableCellClass = nullptr;
Class controlCellClass = nullptr;
Class editableCellClass = nullptr;

// Also used on control and editable cells, since their classes are registered beneath PSTableCell.
PSTableCell* cell(id self) { return objc::storage<PSTableCell>(self); }

// The value a row shows, through its getter on its target.
id readValue(id specifier) {
    auto* s = objc::storage<PSSpecifier>(specifier);
    if (!specifier || !s->target || !s->getter) return nil;
    // Sending a selector the target does not implement would raise an exception, so such a row is
    // treated as having no value.
    if (!objc::respondsTo(s->target, s->getter)) return nil;
    return send<id>(s->target, s->getter, specifier);
}

// A user's change, through the row's setter on its target.
void writeValue(id specifier, id value) {
    auto* s = objc::storage<PSSpecifier>(specifier);
    if (!specifier || !s->target || !s->setter) return;
    if (!objc::respondsTo(s->target, s->setter)) return;
    send(s->target, s->setter, value, specifier);
}

// The title a list-like row shows for its value.
id titleForValue(id specifier, id value) {
    if (!value) return nil;
    if (id titles = send<id>(specifier, OBJC_SEL("titleDictionary"))) {
        if (id title = send<id>(titles, OBJC_SEL("objectForKey:"), value)) return title;
    }
    if (ns::isString(value)) return value;
    if (ns::isNumber(value)) return ns::string(ns::describe(value));
    return nil;
}

// --- PSTableCell ---------------------------------------------------------------------

id initWithSpecifier(id self, SEL, NSInteger style, id reuseIdentifier, id specifier) {
    self = sendSuper<id>(self, tableCellClass, OBJC_SEL("initWithStyle:reuseIdentifier:"), style, reuseIdentifier);
    if (!self) return nil;
    cell(self)->specifier = objc::retain(specifier);
    cell(self)->type = send<NSInteger>(specifier, OBJC_SEL("cellType"));
    NSInteger type = cell(self)->type;
    // A link row gets the arrow only when it has a controller to open.
    if ((type == PSLinkCell || type == PSLinkListCell) && send<Class>(specifier, OBJC_SEL("detailControllerClass"))) {
        send(self, OBJC_SEL("setAccessoryType:"), kAccessoryDisclosureIndicator);
    }
    return self;
}

id specifier(id self, SEL) { return cell(self)->specifier; }
// Replaces the specifier and its cached type together so they stay in step. Nothing is redrawn
// until refreshCellContentsWithSpecifier: is sent.
void setSpecifier(id self, SEL, id specifier) {
    cell(self)->specifier = objc::retain(specifier);
    cell(self)->type = send<NSInteger>(specifier, OBJC_SEL("cellType"));
}
NSInteger type(id self, SEL) { return cell(self)->type; }

// Draws from the specifier passed in, not the stored one, whereas user changes are written through
// the stored one. Callers should pass the row the cell holds, or it will show one row and edit
// another.
void refreshCellContents(id self, SEL, id specifier) {
    send(send<id>(self, OBJC_SEL("textLabel")), OBJC_SEL("setText:"), send<id>(specifier, OBJC_SEL("name")));
    NSInteger type = send<NSInteger>(specifier, OBJC_SEL("cellType"));
    // Only these types show their value as text. Control and editable cells call this for the
    // label and then read the value in their own refresh.
    if (type == PSTitleValueCell || type == PSLinkListCell || type == PSListItemCell) {
        send(send<id>(self, OBJC_SEL("detailTextLabel")), OBJC_SEL("setText:"),
             titleForValue(specifier, readValue(specifier)));
    }
}

// --- PSControlTableCell ------------------------------------------------------------

id control(id self, SEL) { return objc::storage<PSControlTableCell>(self)->control; }
void setControl(id self, SEL, id control) {
    auto* c = objc::storage<PSControlTableCell>(self);
    // The old control is detached before it is replaced; if it lived on elsewhere, it would go on
    // reporting its changes to this cell. The field is overwritten below, so this has to come
    // first.
    if (c->control) {
        send(c->control, OBJC_SEL("removeTarget:action:forControlEvents:"), self, OBJC_SEL("controlChanged:"),
             kValueChanged);
    }
    c->control = objc::retain(control);
    if (control) {
        send(control, OBJC_SEL("addTarget:action:forControlEvents:"), self, OBJC_SEL("controlChanged:"), kValueChanged);
        send(self, OBJC_SEL("setAccessoryView:"), control);
    }
}

// The superclass initializer has to finish first, because newSegments and newSlider read the
// specifier it stores.
id controlCellInit(id self, SEL, NSInteger style, id reuseIdentifier, id specifier) {
    self = sendSuper<id>(self, controlCellClass, OBJC_SEL("initWithStyle:reuseIdentifier:specifier:"), style,
                         reuseIdentifier, specifier);
    if (!self) return nil;
    // Sent as a message so that the subclass's newControl is chosen; the base class answers nil
    // and the cell then has no control.
    id made = send<id>(self, OBJC_SEL("newControl"));
    send(self, OBJC_SEL("setControl:"), made);
    // newControl returns an owned reference and setControl: takes its own, so this one is given
    // up. Releasing nil does nothing.
    objc_release(made);
    return self;
}

// The label comes from the superclass, the control's state from the subclass's setValue:. UIKit
// sends no value-changed event for a state set in code, so a refresh does not write back to the
// target.
void controlCellRefresh(id self, SEL, id specifier) {
    sendSuper(self, controlCellClass, OBJC_SEL("refreshCellContentsWithSpecifier:"), specifier);
    send(self, OBJC_SEL("setValue:"), readValue(specifier));
}

// Asks the subclass for the value through controlValue, so this one action serves switches,
// segments and sliders alike.
void controlChanged(id self, SEL, id sender) {
    writeValue(cell(self)->specifier, send<id>(self, OBJC_SEL("controlValue")));
}

// These three are the defaults of PSControlTableCell, so a subclass that overrides only some of
// them still answers every message the base class sends.
id noControl(id, SEL) { return nil; }
void ignoreValue(id, SEL, id) {}
id noValue(id, SEL) { return nil; }

// Switch rows.
id newSwitch(id self, SEL) {
    return send<id>(objc::alloc("UISwitch"), OBJC_SEL("initWithFrame:"), CGRectZero);
}
void setSwitchValue(id self, SEL, id value) {
    send(control(self, nullptr), OBJC_SEL("setOn:animated:"), ns::boolValue(value), false);
}
id switchValue(id self, SEL) { return ns::number(send<bool>(control(self, nullptr), OBJC_SEL("isOn"))); }

// Segment rows: one segment per valid value, titled by its title.
id newSegments(id self, SEL) {
    id specifier = cell(self)->specifier;
    std::vector<id> titles;
    id dictionary = send<id>(specifier, OBJC_SEL("titleDictionary"));
    for (id value : itemsOf(send<id>(specifier, OBJC_SEL("values")))) {
        id title = send<id>(dictionary, OBJC_SEL("objectForKey:"), value);
        titles.push_back(title ? title : ns::string(ns::describe(value)));
    }
    return send<id>(objc::alloc("UISegmentedControl"), OBJC_SEL("initWithItems:"), ns::array(titles));
}
// Starts at -1, UIKit's index for no selection, so a nil or unknown value clears the control. With
// values 10, 20, 30, the value 20 selects segment 1. isEqual: is used since the stored value is
// often a different object with the same content.
void setSegmentValue(id self, SEL, id value) {
    NSInteger index = -1;
    const auto values = itemsOf(send<id>(cell(self)->specifier, OBJC_SEL("values")));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (value && send<bool>(values[i], OBJC_SEL("isEqual:"), value)) {
            index = static_cast<NSInteger>(i);
            break;
        }
    }
    send(control(self, nullptr), OBJC_SEL("setSelectedSegmentIndex:"), index);
}
id segmentValue(id self, SEL) {
    NSInteger index = send<NSInteger>(control(self, nullptr), OBJC_SEL("selectedSegmentIndex"));
    id values = send<id>(cell(self)->specifier, OBJC_SEL("values"));
    // Covers both no selection and a values list that has become shorter since the segments were
    // made.
    if (index < 0 || static_cast<std::size_t>(index) >= ns::count(values)) return nil;
    return ns::at(values, static_cast<std::size_t>(index));
}

// Slider rows: "min" and "max" properties bound the value (0 to 1 when absent).
id newSlider(id self, SEL) {
    id slider = send<id>(objc::alloc("UISlider"), OBJC_SEL("initWithFrame:"), CGRectZero);
    id specifier = cell(self)->specifier;
    id minimum = property(specifier, "min");
    id maximum = property(specifier, "max");
    send(slider, OBJC_SEL("setMinimumValue:"), static_cast<float>(minimum ? ns::doubleValue(minimum) : 0.0));
    send(slider, OBJC_SEL("setMaximumValue:"), static_cast<float>(maximum ? ns::doubleValue(maximum) : 1.0));
    return slider;
}
void setSliderValue(id self, SEL, id value) {
    send(control(self, nullptr), OBJC_SEL("setValue:"), static_cast<float>(ns::doubleValue(value)));
}
// The control holds a float, so a value can come back slightly changed: 0.1 is returned as about
// 0.1000000015.
id sliderValue(id self, SEL) {
    return ns::number(static_cast<double>(send<float>(control(self, nullptr), OBJC_SEL("value"))));
}

// --- PSEditableTableCell --------------------------------------------------------------

id textField(id self, SEL) { return objc::storage<PSEditableTableCell>(self)->textField; }

// Relies on the superclass initializer having cached the type, which decides below whether the
// typed text is hidden.
id editableCellInit(id self, SEL, NSInteger style, id reuseIdentifier, id specifier) {
    self = sendSuper<id>(self, editableCellClass, OBJC_SEL("initWithStyle:reuseIdentifier:specifier:"), style,
                         reuseIdentifier, specifier);
    if (!self) return nil;
    auto* c = objc::storage<PSEditableTableCell>(self);
    // alloc and init give an owned reference, so it is adopted without another retain.
    c->textField = objc::adopt(send<id>(objc::alloc("UITextField"), OBJC_SEL("initWithFrame:"), CGRectZero));
    send(c->textField, OBJC_SEL("setSecureTextEntry:"), cell(self)->type == PSSecureEditTextCell);
    // Listening for the end of editing calls the row's setter once per edit, not at each
    // keystroke.
    send(c->textField, OBJC_SEL("addTarget:action:forControlEvents:"), self, OBJC_SEL("textFieldDidEnd:"),
         kEditingDidEnd);
    send(send<id>(self, OBJC_SEL("contentView")), OBJC_SEL("addSubview:"), c->textField.get());
    return self;
}

// Only a string is put in the field; for another kind of value, such as a number, the text is
// cleared.
void editableCellRefresh(id self, SEL, id specifier) {
    sendSuper(self, editableCellClass, OBJC_SEL("refreshCellContentsWithSpecifier:"), specifier);
    id value = readValue(specifier);
    send(textField(self, nullptr), OBJC_SEL("setText:"), ns::isString(value) ? value : nil);
}

void textFieldDidEnd(id self, SEL, id sender) {
    writeValue(cell(self)->specifier, send<id>(textField(self, nullptr), OBJC_SEL("text")));
}

}  // namespace

// The names must match those given in registerCells, because newCellForSpecifier finds the class
// by name. Links, groups, buttons and types without a case of their own get the plain PSTableCell.
const char* cellClassForType(NSInteger type) {
    switch (type) {
    case PSSwitchCell: return "PSSwitchTableCell";
    case PSSegmentCell: return "PSSegmentTableCell";
    case PSSliderCell: return "PSSliderTableCell";
    case PSEditTextCell:
    case PSSecureEditTextCell: return "PSEditableTableCell";
    default: return "PSTableCell";
    }
}

// The style is chosen here because a UITableViewCell cannot change it after initialization. A
// PSSwitchCell row gives a PSSwitchTableCell in the default style with "PSSwitchCell" as its reuse
// identifier. The caller owns the returned cell and must release it.
id newCellForSpecifier(id specifier) {
    NSInteger type = send<NSInteger>(specifier, OBJC_SEL("cellType"));
    NSInteger style = (type == PSTitleValueCell || type == PSLinkListCell) ? kStyleValue1 : kStyleDefault;
    return send<id>(objc::alloc(cellClassForType(type)), OBJC_SEL("initWithStyle:reuseIdentifier:specifier:"), style,
                    ns::string(cellTypeName(type)), specifier);
}

namespace detail {

// Superclasses come first, since a class can only be created under one that already exists:
// PSTableCell, then PSControlTableCell, then the three control cells. Those three inherit the
// initializer and the refresh and call no super themselves, so their class pointers are not kept.
void registerCells() {
    tableCellClass = objc::ClassBuilder<PSTableCell>("PSTableCell", "UITableViewCell")
                         .method("initWithStyle:reuseIdentifier:specifier:", initWithSpecifier)
                         .method("specifier", specifier)
                         .method("setSpecifier:", setSpecifier)
                         .method("type", type)
                         .method("refreshCellContentsWithSpecifier:", refreshCellContents)
                         .registerClass();
    controlCellClass = objc::ClassBuilder<PSControlTableCell>("PSControlTableCell", "PSTableCell")
                           .method("initWithStyle:reuseIdentifier:specifier:", controlCellInit)
                           .method("control", control)
                           .method("setControl:", setControl)
                           .method("newControl", noControl)
                           .method("setValue:", ignoreValue)
                           .method("controlValue", noValue)
                           .method("controlChanged:", controlChanged)
                           .method("refreshCellContentsWithSpecifier:", controlCellRefresh)
                           .registerClass();
    objc::ClassBuilder<PSControlTableCell>("PSSwitchTableCell", "PSControlTableCell")
        .method("newControl", newSwitch)
        .method("setValue:", setSwitchValue)
        .method("controlValue", switchValue)
        .registerClass();
    objc::ClassBuilder<PSControlTableCell>("PSSegmentTableCell", "PSControlTableCell")
        .method("newControl", newSegments)
        .method("setValue:", setSegmentValue)
        .method("controlValue", segmentValue)
        .registerClass();
    objc::ClassBuilder<PSControlTableCell>("PSSliderTableCell", "PSControlTableCell")
        .method("newControl", newSlider)
        .method("setValue:", setSliderValue)
        .method("controlValue", sliderValue)
        .registerClass();
    editableCellClass = objc::ClassBuilder<PSEditableTableCell>("PSEditableTableCell", "PSTableCell")
                            .method("initWithStyle:reuseIdentifier:specifier:", editableCellInit)
                            .method("textField", textField)
                            .method("refreshCellContentsWithSpecifier:", editableCellRefresh)
                            .method("textFieldDidEnd:", textFieldDidEnd)
                            .registerClass();
}

}  // namespace detail
}  // namespace preferences
