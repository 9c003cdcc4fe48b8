// zWLBasePreferences: the pane's generic list controller. Rows read and write
// the preference store of our domain; a hook lets a subclass make rows depend
// on each other; rows can be disabled on their own account or by the master
// switch; and every list gets our tint, invisible separators and a title label.
#include "BasePreferences.h"

#include "ClassSupport.h"
#include "Foundation/Foundation.h"
#include "UIKit/UIKit.h"
#include "objc/message.h"

using objc::send;
using objc::sendSuper;

namespace wendlowprefs {

// Builds a list controller class at run time on top of HBRootListController. Values read or
// written pass through the hook enableDisableCellIfNeededForKey:value:, where a subclass can
// switch other rows on or off. The enable methods record the result in disabledSpecifiers and then
// replay the display step for the row. That step weighs the record against the master switch and
// sets the cell, so rows changed on screen and rows scrolled in later follow the same path.
Class basePreferencesClass = nullptr;

namespace {

// The opacity getHeaderColorFromColor divides by, so it must not be zero.
constexpr double kHeaderColorFactor = 0.85;

id keyOf(id specifier) { return send<id>(specifier, OBJC_SEL("propertyForKey:"), OBJC_STR("key")); }

// The type test is on the second argument, the key being looked for; if that is not a string,
// nothing matches.
bool sameKey(id key, id other) { return isStringObject(other) && isString(key, other); }

// Reads the variable directly, so looking through the rows does not set off their loading. While
// it is nil, its count is 0 and the loops over it do nothing.
id specifiersIvar(id self) {
    static NamedIvar specifiers{"_specifiers"};
    return ivarValue(self, specifiers);
}

// --- construction and appearance --------------------------------------------

void installAppearance(id self) {
    id appearance = send<id>(objc::alloc("HBAppearanceSettings"), OBJC_SEL("init"));
    send(appearance, OBJC_SEL("setTableViewCellSeparatorColor:"),
         send<id>(objc::cls("UIColor"), OBJC_SEL("colorWithWhite:alpha:"), 0.0, 0.0));
    // About 49, 76 and 93 on a scale of 255.
    send(appearance, OBJC_SEL("setTintColor:"),
         send<id>(objc::cls("UIColor"), OBJC_SEL("colorWithRed:green:blue:alpha:"), 0.192, 0.298, 0.365, 1.0));
    send(self, OBJC_SEL("hb_setAppearanceSettings:"), appearance);
    // The controller keeps no reference of its own: the list holds it.
    objc_release(appearance);
}

id init(id self, SEL) {
    self = sendSuper<id>(self, basePreferencesClass, OBJC_SEL("init"));
    if (!self) return nil;
    installAppearance(self);
    // Sent as a message, so a subclass's version runs here, at a point where neither the
    // preferences nor the disabled list exists yet.
    send(self, OBJC_SEL("setupNavigationTitleView"));

    id preferences = send<id>(objc::alloc("HBPreferences"), OBJC_SEL("initWithIdentifier:"),
                              OBJC_STR("com.mavrello.wendlow"));
    send(self, OBJC_SEL("setPreferences:"), preferences);
    objc_release(preferences);

    // Straight into the instance variable: from here on the array only
    // changes in place, and nothing in the pane calls its setter.
    id disabled = send<id>(objc::cls("NSMutableArray"), OBJC_SEL("new"));
    // The name must match the entry in the property table in registerBasePreferences, which
    // creates this variable.
    static NamedIvar disabledSpecifiers{"_disabledSpecifiers"};
    setIvarValue(self, disabledSpecifiers, disabled);
    objc_release(disabled);
    return self;
}

void dealloc(id self, SEL) {
    // Must come before super's dealloc, after which the instance variables are gone.
    releaseOwnedProperties(self, basePreferencesClass);
    sendSuper(self, basePreferencesClass, OBJC_SEL("dealloc"));
}

void viewDidLoad(id self, SEL) {
    sendSuper(self, basePreferencesClass, OBJC_SEL("viewDidLoad"));
    // Dragging the list puts away a keyboard opened by a text row.
    send(send<id>(self, OBJC_SEL("table")), OBJC_SEL("setKeyboardDismissMode:"),
         NSInteger(UIScrollViewKeyboardDismissModeOnDrag));
}

void viewWillAppear(id self, SEL, bool animated) {
    sendSuper(self, basePreferencesClass, OBJC_SEL("viewWillAppear:"), animated);
    // The Settings app's own bar, one navigation controller further out.
    id outer = send<id>(send<id>(self, OBJC_SEL("navigationController")), OBJC_SEL("navigationController"));
    send(send<id>(outer, OBJC_SEL("navigationBar")), OBJC_SEL("setPrefersLargeTitles:"), false);
}

// Constraints that make `view` fill `container`: top, leading, trailing, bottom.
id fillConstraints(id view, id container) {
    // The constraints are only created here. They take effect when activated, by which time both
    // views must be in one hierarchy.
    const id constraints[] = {
        send<id>(send<id>(view, OBJC_SEL("topAnchor")), OBJC_SEL("constraintEqualToAnchor:"),
                 send<id>(container, OBJC_SEL("topAnchor"))),
        send<id>(send<id>(view, OBJC_SEL("leadingAnchor")), OBJC_SEL("constraintEqualToAnchor:"),
                 send<id>(container, OBJC_SEL("leadingAnchor"))),
        send<id>(send<id>(view, OBJC_SEL("trailingAnchor")), OBJC_SEL("constraintEqualToAnchor:"),
                 send<id>(container, OBJC_SEL("trailingAnchor"))),
        send<id>(send<id>(view, OBJC_SEL("bottomAnchor")), OBJC_SEL("constraintEqualToAnchor:"),
                 send<id>(container, OBJC_SEL("bottomAnchor"))),
    };
    return arrayOf(constraints);
}

void setupNavigationTitleView(id self, SEL) {
    id titleView = send<id>(objc::cls("UIView"), OBJC_SEL("new"));
    send(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("setTitleView:"), titleView);
    objc_release(titleView);

    // The size is a placeholder; the constraints below decide the real one.
    id label = send<id>(objc::alloc("UILabel"), OBJC_SEL("initWithFrame:"), CGRect{{0, 0}, {10, 10}});
    send(self, OBJC_SEL("setTitleLabel:"), label);
    objc_release(label);
    // The local reference has been given up, so the label is fetched back from the property that
    // now owns it.
    label = send<id>(self, OBJC_SEL("titleLabel"));
    send(label, OBJC_SEL("setFont:"), send<id>(objc::cls("UIFont"), OBJC_SEL("boldSystemFontOfSize:"), 17.0));
    // Otherwise the 10 by 10 frame would itself be turned into constraints and conflict with those
    // that fill the container.
    send(label, OBJC_SEL("setTranslatesAutoresizingMaskIntoConstraints:"), false);
    send(label, OBJC_SEL("setTextColor:"), send<id>(objc::cls("UIColor"), OBJC_SEL("blackColor")));
    send(label, OBJC_SEL("setTextAlignment:"), NSInteger(NSTextAlignmentCenter));

    id container = send<id>(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("titleView"));
    send(container, OBJC_SEL("addSubview:"), label);
    // Comes after addSubview:, since activating constraints between views without a common
    // ancestor raises an exception.
    send(objc::cls("NSLayoutConstraint"), OBJC_SEL("activateConstraints:"), fillConstraints(label, container));
}

// --- values -------------------------------------------------------------------

id readPreferenceValue(id self, SEL, id specifier) {
    id key = keyOf(specifier);
    id value = nil;
    if (key) value = send<id>(send<id>(self, OBJC_SEL("preferences")), OBJC_SEL("objectForKeyedSubscript:"), key);
    // The row's default counts only when nothing is stored. A stored "off" is a number object, not
    // nil, so it wins over a default of "on".
    if (!value) value = send<id>(send<id>(specifier, OBJC_SEL("properties")), OBJC_SEL("objectForKey:"),
                                 OBJC_STR("default"));
    // Calling the hook on reads as well gives dependent rows their state as the list fills, not
    // just after a change. Key and value can both be nil here.
    send(self, OBJC_SEL("enableDisableCellIfNeededForKey:value:"), key, value);
    return value;
}

void setPreferenceValue(id self, SEL, id value, id specifier) {
    sendSuper(self, basePreferencesClass, OBJC_SEL("setPreferenceValue:specifier:"), value, specifier);

    // Application-list rows keep their selection themselves.
    id detailName = NSStringFromClass(send<Class>(specifier, OBJC_SEL("detailControllerClass")));
    // Such rows skip the hook, the store and the notification. For a row without a detail class
    // the name is nil, the test answers false and the work goes on.
    if (send<bool>(detailName, OBJC_SEL("hasPrefix:"), OBJC_STR("ATLApplication"))) return;

    id key = keyOf(specifier);
    // The hook runs before the store below is written, so an override should use the value it is
    // given instead of reading it back.
    send(self, OBJC_SEL("enableDisableCellIfNeededForKey:value:"), key, value);
    send(send<id>(self, OBJC_SEL("preferences")), OBJC_SEL("setObject:forKey:"), value, key);

    id name = send<id>(send<id>(specifier, OBJC_SEL("properties")), OBJC_SEL("objectForKey:"),
                       OBJC_STR("PostNotification"));
    // A row without a notification name has nobody to tell.
    if (name) {
        // Posted after the store is written, so a listener that reads on arrival is not ahead of
        // the change. Darwin notifications carry just a name, hence the null object and user info.
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name, nullptr, nil, true);
    }
}

void enableDisableCellIfNeeded(id, SEL, id, id) {}

// --- enabled state of rows ------------------------------------------------------

void setCellEnabled(id self, SEL, id cell, bool enabled) {
    if (!cell) return;
    // The interaction flag is the cell's only record of its state.
    if (send<bool>(cell, OBJC_SEL("isUserInteractionEnabled")) == enabled) return;
    // Turning this off on the cell also blocks touches to the views inside it; the steps below
    // mostly serve the look.
    send(cell, OBJC_SEL("setUserInteractionEnabled:"), enabled);
    send(send<id>(cell, OBJC_SEL("textLabel")), OBJC_SEL("setEnabled:"), enabled);
    send(send<id>(cell, OBJC_SEL("detailTextLabel")), OBJC_SEL("setEnabled:"), enabled);
    auto isKind = [cell](id cls) { return send<bool>(cell, OBJC_SEL("isKindOfClass:"), reinterpret_cast<Class>(cls)); };
    if (isKind(OBJC_CLASS("PSControlTableCell"))) {
        if (id control = send<id>(cell, OBJC_SEL("control"))) send(control, OBJC_SEL("setEnabled:"), enabled);
    } else if (isKind(OBJC_CLASS("PSEditableTableCell"))) {
        // The text field is dimmed instead of disabled; the cell's flag already stops input.
        send(send<id>(cell, OBJC_SEL("textField")), OBJC_SEL("setAlpha:"), enabled ? 1.0 : 0.4);
    }
}

// Visible rows are enough: the others get their state when they are scrolled in and displayed.
void reloadAllSpecifiersToSetCorrectCellEnabledState(id self, SEL) {
    id table = send<id>(self, OBJC_SEL("table"));
    send(table, OBJC_SEL("reloadRowsAtIndexPaths:withRowAnimation:"),
         send<id>(table, OBJC_SEL("indexPathsForVisibleRows")),
         NSInteger(UITableViewRowAnimationNone));
}

void enableCellWithSpecifier(id self, SEL, bool enabled, id specifier) {
    // A nil specifier must not reach addObject:, which raises an exception on nil. Specifiers of
    // cell type 0 are left out of the disabled list altogether.
    if (!specifier || send<NSInteger>(specifier, OBJC_SEL("cellType")) == 0) return;
    NSLog(OBJC_STR("specifier %@"), specifier);
    id disabled = send<id>(self, OBJC_SEL("disabledSpecifiers"));
    if (enabled) {
        send(disabled, OBJC_SEL("removeObject:"), specifier);
    } else if (!send<bool>(disabled, OBJC_SEL("containsObject:"), specifier)) {
        send(disabled, OBJC_SEL("addObject:"), specifier);
    }
    id indexPath = send<id>(self, OBJC_SEL("indexPathForSpecifier:"), specifier);
    if (indexPath && send<NSInteger>(indexPath, OBJC_SEL("row")) != NSNotFound &&
        send<NSInteger>(indexPath, OBJC_SEL("section")) != NSNotFound) {
        id table = send<id>(self, OBJC_SEL("table"));
        // For a row off screen the table returns nil. The display step then changes nothing, and
        // the updated list takes effect when the row is next shown.
        id cell = send<id>(table, OBJC_SEL("cellForRowAtIndexPath:"), indexPath);
        // Runs the same step the table runs before showing a cell, so no reload is needed.
        // Enabling a row while the master switch is off removes it from the list, yet the cell
        // stays disabled until the switch is on.
        send(self, OBJC_SEL("tableView:willDisplayCell:forRowAtIndexPath:"), table, cell, indexPath);
    }
}

// A nil exception key means no row is skipped. Enabling also clears rows that had been disabled
// one by one, since there is a single list and it holds no reasons.
void enableAllCellsExcept(id self, SEL, bool enabled, id exceptKey) {
    NSUInteger count = send<NSUInteger>(specifiersIvar(self), OBJC_SEL("count"));
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(self, OBJC_SEL("specifierAtIndex:"), NSInteger(i));
        if (exceptKey && sameKey(keyOf(specifier), exceptKey)) continue;
        send(self, OBJC_SEL("enable:cellWithSpecifier:"), enabled, specifier);
    }
}

// The same walk, limited to the specifiers of one group.
void enableAllCellsInGroupExcept(id self, SEL, bool enabled, NSInteger group, id exceptKey) {
    id specifiers = send<id>(self, OBJC_SEL("specifiersInGroup:"), group);
    NSUInteger count = send<NSUInteger>(specifiers, OBJC_SEL("count"));
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(specifiers, OBJC_SEL("objectAtIndex:"), i);
        if (exceptKey && sameKey(keyOf(specifier), exceptKey)) continue;
        send(self, OBJC_SEL("enable:cellWithSpecifier:"), enabled, specifier);
    }
}

void enableCellWithKey(id self, SEL, bool enabled, id key) {
    // An unknown key finds no specifier, and the call has no effect.
    if (id specifier = send<id>(self, OBJC_SEL("getSpecifierWithKey:"), key)) {
        send(self, OBJC_SEL("enable:cellWithSpecifier:"), enabled, specifier);
    }
}

void enableCellWithIndexPath(id self, SEL, bool enabled, id indexPath) {
    if (id specifier = send<id>(self, OBJC_SEL("specifierAtIndexPath:"), indexPath)) {
        send(self, OBJC_SEL("enable:cellWithSpecifier:"), enabled, specifier);
    }
}

id getSpecifierWithKey(id self, SEL, id key) {
    if (!key) return nil;
    id specifiers = specifiersIvar(self);
    NSUInteger count = send<NSUInteger>(specifiers, OBJC_SEL("count"));
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(specifiers, OBJC_SEL("objectAtIndex:"), i);
        // With duplicate keys the first row in list order wins.
        if (sameKey(keyOf(specifier), key)) return specifier;
    }
    return nil;
}

bool getBoolDefaultValueForSpecifier(id self, SEL, id specifier) {
    id fallback = send<id>(send<id>(specifier, OBJC_SEL("properties")), OBJC_SEL("objectForKey:"), OBJC_STR("default"));
    // Numbers and strings both answer boolValue, so a default written either way works. A missing
    // default, or one of a type without that method, counts as false.
    bool value = objc::respondsTo(fallback, OBJC_SEL("boolValue")) && send<bool>(fallback, OBJC_SEL("boolValue"));
    NSLog(OBJC_STR("defaultValue %d for specifier %@"), value ? 1 : 0, specifier);
    return value;
}

bool getBoolOrDefaultForKey(id self, SEL, id key) {
    id preferences = send<id>(self, OBJC_SEL("preferences"));
    // boolForKey: alone cannot tell "stored as off" from "not stored". With a default of on, a
    // stored off gives false, while an empty store gives true. A key with neither a stored value
    // nor a row gives false.
    if (key && send<id>(preferences, OBJC_SEL("objectForKey:"),
                        key)) return send<bool>(preferences, OBJC_SEL("boolForKey:"), key);
    return send<bool>(self, OBJC_SEL("getBoolDefaultValueForSpecifier:"),
                      send<id>(self, OBJC_SEL("getSpecifierWithKey:"), key));
}

void setCorrectCellState(id self, SEL, id cell, id indexPath) {
    id specifier = send<id>(self, OBJC_SEL("specifierAtIndexPath:"), indexPath);
    id masterKey = send<id>(self, OBJC_SEL("masterSwitchKey"));
    // With no master switch, or with it on, the disabled list decides. With it off, the rows other
    // than the switch are disabled without touching the list, so their individual states come back
    // when it is turned on again.
    if (!masterKey || send<bool>(self, OBJC_SEL("getBoolOrDefaultForKey:"), masterKey)) {
        bool ownAccount = send<bool>(send<id>(self, OBJC_SEL("disabledSpecifiers")), OBJC_SEL("containsObject:"),
                                     specifier);
        send(self, OBJC_SEL("setCell:enabled:"), cell, !ownAccount);
    } else if (sameKey(keyOf(specifier), masterKey)) {
        // The master switch itself stays usable, or it could never be turned on again.
    } else {
        send(self, OBJC_SEL("setCell:enabled:"), cell, false);
    }
}

void willDisplayCell(id self, SEL, id tableView, id cell, id indexPath) {
    id label = send<id>(cell, OBJC_SEL("textLabel"));
    send(label, OBJC_SEL("setAdjustsFontSizeToFitWidth:"), true);
    send(label, OBJC_SEL("setMinimumScaleFactor:"), 0.5);
    // Cells are reused, so the state is worked out for each display and set in both directions;
    // otherwise a row could inherit the look of the one before it.
    send(self, OBJC_SEL("setCorrectCellStateAccordingToItsEnabledState:indexPath:"), cell, indexPath);
}

// The colour that, laid at our header's opacity over white, gives `color` back.
id getHeaderColorFromColor(id self, SEL, id color) {
    double white[4] = {0, 0, 0, 0};
    double given[4] = {0, 0, 0, 0};
    send<bool>(send<id>(objc::cls("UIColor"), OBJC_SEL("whiteColor")), OBJC_SEL("getRed:green:blue:alpha:"),
               &white[0], &white[1], &white[2], &white[3]);
    send<bool>(color, OBJC_SEL("getRed:green:blue:alpha:"), &given[0], &given[1], &given[2], &given[3]);
    double result[3];
    for (int i = 0; i < 3; ++i) {
        // Solves given = f * result + (1 - f) * white for the result, f being the header factor.
        // For 0.5 over white 1 this is (0.85 + 0.5 - 1) / 0.85, about 0.412, and back again 0.85 *
        // 0.412 + 0.15 is 0.5. A component must be at least 0.15 for its result to stay within 0
        // to 1. The given alpha plays no part.
        result[i] = __builtin_fma(white[i], kHeaderColorFactor, given[i] - white[i]) / kHeaderColorFactor;
    }
    return send<id>(objc::cls("UIColor"), OBJC_SEL("colorWithRed:green:blue:alpha:"), result[0], result[1],
                    result[2], 1.0);
}

bool shouldReloadSpecifiersOnResume(id, SEL) { return false; }

}  // namespace

void registerBasePreferences() {
    Class superclass = objc_getClass("HBRootListController");
    // basePreferencesClass then stays null, so code that builds on it has to check for that first.
    if (!superclass) {
        NSLog(OBJC_STR("WendlowPrefs: HBRootListController is missing; the pane's classes are not made"));
        return;
    }
    Class cls = objc_allocateClassPair(superclass, "zWLBasePreferences", 0);
    if (!cls) return;  // already defined: the bundle was loaded twice
    // Set only for a class made here; the super calls above use it to start their lookup above
    // this class even for subclass instances.
    basePreferencesClass = cls;
    objc::addMethod(cls, "init", init);
    objc::addMethod(cls, "viewDidLoad", viewDidLoad);
    objc::addMethod(cls, "viewWillAppear:", viewWillAppear);
    objc::addMethod(cls, "setupNavigationTitleView", setupNavigationTitleView);
    objc::addMethod(cls, "tableView:willDisplayCell:forRowAtIndexPath:", willDisplayCell);
    objc::addMethod(cls, "readPreferenceValue:", readPreferenceValue);
    objc::addMethod(cls, "setPreferenceValue:specifier:", setPreferenceValue);
    objc::addMethod(cls, "enableDisableCellIfNeededForKey:value:", enableDisableCellIfNeeded);
    objc::addMethod(cls, "setCell:enabled:", setCellEnabled);
    objc::addMethod(cls, "reloadAllSpecifiersToSetCorrectCellEnabledState",
                    reloadAllSpecifiersToSetCorrectCellEnabledState);
    objc::addMethod(cls, "enableAllCells:except:", enableAllCellsExcept);
    objc::addMethod(cls, "enableAllCells:inGroup:except:", enableAllCellsInGroupExcept);
    objc::addMethod(cls, "enable:cellWithKey:", enableCellWithKey);
    objc::addMethod(cls, "enable:cellWithIndexPath:", enableCellWithIndexPath);
    objc::addMethod(cls, "enable:cellWithSpecifier:", enableCellWithSpecifier);
    objc::addMethod(cls, "getSpecifierWithKey:", getSpecifierWithKey);
    objc::addMethod(cls, "getBoolDefaultValueForSpecifier:", getBoolDefaultValueForSpecifier);
    objc::addMethod(cls, "getBoolOrDefaultForKey:", getBoolOrDefaultForKey);
    objc::addMethod(cls, "setCorrectCellStateAccordingToItsEnabledState:indexPath:", setCorrectCellState);
    objc::addMethod(cls, "getHeaderColorFromColor:", getHeaderColorFromColor);
    objc::addMethod(cls, "shouldReloadSpecifiersOnResume", shouldReloadSpecifiersOnResume);
    static const OwnedProperty properties[] = {
        {"preferences", "setPreferences:", "_preferences", "HBPreferences"},
        {"disabledSpecifiers", "setDisabledSpecifiers:", "_disabledSpecifiers", "NSMutableArray"},
        {"masterSwitchKey", "setMasterSwitchKey:", "_masterSwitchKey", "NSString"},
        {"titleLabel", "setTitleLabel:", "_titleLabel", "UILabel"},
    };
    // Must happen before objc_registerClassPair, since instance variables cannot be added to a
    // registered class.
    addOwnedProperties(cls, properties);
    objc::addMethod(cls, "dealloc", dealloc);
    objc_registerClassPair(cls);
}

}  // namespace wendlowprefs
