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

Class basePreferencesClass = nullptr;

namespace {

constexpr double kHeaderColorFactor = 0.85;

id keyOf(id specifier) { return send<id>(specifier, "propertyForKey:", OBJC_STR("key")); }

bool sameKey(id key, id other) { return isStringObject(other) && isString(key, other); }

id specifiersIvar(id self) { return ivarValue(self, "_specifiers"); }

// --- construction and appearance --------------------------------------------

void installAppearance(id self) {
    id appearance = send<id>(objc::alloc("HBAppearanceSettings"), "init");
    send(appearance, "setTableViewCellSeparatorColor:",
         send<id>(objc::cls("UIColor"), "colorWithWhite:alpha:", 0.0, 0.0));
    send(appearance, "setTintColor:",
         send<id>(objc::cls("UIColor"), "colorWithRed:green:blue:alpha:", 0.192, 0.298, 0.365, 1.0));
    send(self, "hb_setAppearanceSettings:", appearance);
    // The controller keeps no reference of its own: the list holds it.
    objc_release(appearance);
}

id init(id self, SEL) {
    self = sendSuper<id>(self, basePreferencesClass, "init");
    if (!self) return nil;
    installAppearance(self);
    send(self, "setupNavigationTitleView");

    id preferences = send<id>(objc::alloc("HBPreferences"), "initWithIdentifier:", OBJC_STR("com.mavrello.wendlow"));
    send(self, "setPreferences:", preferences);
    objc_release(preferences);

    // Straight into the instance variable: from here on the array only
    // changes in place, and nothing in the pane calls its setter.
    id disabled = send<id>(objc::cls("NSMutableArray"), "new");
    setIvarValue(self, "_disabledSpecifiers", disabled);
    objc_release(disabled);
    return self;
}

void dealloc(id self, SEL) {
    releaseOwnedProperties(self, basePreferencesClass);
    sendSuper(self, basePreferencesClass, "dealloc");
}

void viewDidLoad(id self, SEL) {
    sendSuper(self, basePreferencesClass, "viewDidLoad");
    // Dragging the list puts away a keyboard opened by a text row.
    send(send<id>(self, "table"), "setKeyboardDismissMode:", NSInteger(UIScrollViewKeyboardDismissModeOnDrag));
}

void viewWillAppear(id self, SEL, bool animated) {
    sendSuper(self, basePreferencesClass, "viewWillAppear:", animated);
    // The Settings app's own bar, one navigation controller further out.
    id outer = send<id>(send<id>(self, "navigationController"), "navigationController");
    send(send<id>(outer, "navigationBar"), "setPrefersLargeTitles:", false);
}

// Constraints that make `view` fill `container`: top, leading, trailing, bottom.
id fillConstraints(id view, id container) {
    const id constraints[] = {
        send<id>(send<id>(view, "topAnchor"), "constraintEqualToAnchor:", send<id>(container, "topAnchor")),
        send<id>(send<id>(view, "leadingAnchor"), "constraintEqualToAnchor:", send<id>(container, "leadingAnchor")),
        send<id>(send<id>(view, "trailingAnchor"), "constraintEqualToAnchor:",
                 send<id>(container, "trailingAnchor")),
        send<id>(send<id>(view, "bottomAnchor"), "constraintEqualToAnchor:", send<id>(container, "bottomAnchor")),
    };
    return arrayOf(constraints);
}

void setupNavigationTitleView(id self, SEL) {
    id titleView = send<id>(objc::cls("UIView"), "new");
    send(send<id>(self, "navigationItem"), "setTitleView:", titleView);
    objc_release(titleView);

    id label = send<id>(objc::alloc("UILabel"), "initWithFrame:", CGRect{{0, 0}, {10, 10}});
    send(self, "setTitleLabel:", label);
    objc_release(label);
    label = send<id>(self, "titleLabel");
    send(label, "setFont:", send<id>(objc::cls("UIFont"), "boldSystemFontOfSize:", 17.0));
    send(label, "setTranslatesAutoresizingMaskIntoConstraints:", false);
    send(label, "setTextColor:", send<id>(objc::cls("UIColor"), "blackColor"));
    send(label, "setTextAlignment:", NSInteger(NSTextAlignmentCenter));

    id container = send<id>(send<id>(self, "navigationItem"), "titleView");
    send(container, "addSubview:", label);
    send(objc::cls("NSLayoutConstraint"), "activateConstraints:", fillConstraints(label, container));
}

// --- values -------------------------------------------------------------------

id readPreferenceValue(id self, SEL, id specifier) {
    id key = keyOf(specifier);
    id value = nil;
    if (key) value = send<id>(send<id>(self, "preferences"), "objectForKeyedSubscript:", key);
    if (!value) value = send<id>(send<id>(specifier, "properties"), "objectForKey:", OBJC_STR("default"));
    send(self, "enableDisableCellIfNeededForKey:value:", key, value);
    return value;
}

void setPreferenceValue(id self, SEL, id value, id specifier) {
    sendSuper(self, basePreferencesClass, "setPreferenceValue:specifier:", value, specifier);

    // Application-list rows keep their selection themselves.
    id detailName = NSStringFromClass(send<Class>(specifier, "detailControllerClass"));
    if (send<bool>(detailName, "hasPrefix:", OBJC_STR("ATLApplication"))) return;

    id key = keyOf(specifier);
    send(self, "enableDisableCellIfNeededForKey:value:", key, value);
    send(send<id>(self, "preferences"), "setObject:forKey:", value, key);

    id name = send<id>(send<id>(specifier, "properties"), "objectForKey:", OBJC_STR("PostNotification"));
    // A row without a notification name has nobody to tell.
    if (name) {
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name, nullptr, nil, true);
    }
}

void enableDisableCellIfNeeded(id, SEL, id, id) {}

// --- enabled state of rows ------------------------------------------------------

void setCellEnabled(id self, SEL, id cell, bool enabled) {
    if (!cell) return;
    // The interaction flag is the cell's only record of its state.
    if (send<bool>(cell, "isUserInteractionEnabled") == enabled) return;
    send(cell, "setUserInteractionEnabled:", enabled);
    send(send<id>(cell, "textLabel"), "setEnabled:", enabled);
    send(send<id>(cell, "detailTextLabel"), "setEnabled:", enabled);
    if (send<bool>(cell, "isKindOfClass:", objc_getClass("PSControlTableCell"))) {
        if (id control = send<id>(cell, "control")) send(control, "setEnabled:", enabled);
    } else if (send<bool>(cell, "isKindOfClass:", objc_getClass("PSEditableTableCell"))) {
        send(send<id>(cell, "textField"), "setAlpha:", enabled ? 1.0 : 0.4);
    }
}

void reloadAllSpecifiersToSetCorrectCellEnabledState(id self, SEL) {
    id table = send<id>(self, "table");
    send(table, "reloadRowsAtIndexPaths:withRowAnimation:", send<id>(table, "indexPathsForVisibleRows"),
         NSInteger(UITableViewRowAnimationNone));
}

void enableCellWithSpecifier(id self, SEL, bool enabled, id specifier) {
    if (!specifier || send<NSInteger>(specifier, "cellType") == 0) return;
    NSLog(OBJC_STR("specifier %@"), specifier);
    id disabled = send<id>(self, "disabledSpecifiers");
    if (enabled) {
        send(disabled, "removeObject:", specifier);
    } else if (!send<bool>(disabled, "containsObject:", specifier)) {
        send(disabled, "addObject:", specifier);
    }
    id indexPath = send<id>(self, "indexPathForSpecifier:", specifier);
    if (indexPath && send<NSInteger>(indexPath, "row") != NSNotFound &&
        send<NSInteger>(indexPath, "section") != NSNotFound) {
        id table = send<id>(self, "table");
        id cell = send<id>(table, "cellForRowAtIndexPath:", indexPath);
        send(self, "tableView:willDisplayCell:forRowAtIndexPath:", table, cell, indexPath);
    }
}

void enableAllCellsExcept(id self, SEL, bool enabled, id exceptKey) {
    NSUInteger count = send<NSUInteger>(specifiersIvar(self), "count");
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(self, "specifierAtIndex:", NSInteger(i));
        if (exceptKey && sameKey(keyOf(specifier), exceptKey)) continue;
        send(self, "enable:cellWithSpecifier:", enabled, specifier);
    }
}

void enableAllCellsInGroupExcept(id self, SEL, bool enabled, NSInteger group, id exceptKey) {
    id specifiers = send<id>(self, "specifiersInGroup:", group);
    NSUInteger count = send<NSUInteger>(specifiers, "count");
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(specifiers, "objectAtIndex:", i);
        if (exceptKey && sameKey(keyOf(specifier), exceptKey)) continue;
        send(self, "enable:cellWithSpecifier:", enabled, specifier);
    }
}

void enableCellWithKey(id self, SEL, bool enabled, id key) {
    if (id specifier = send<id>(self, "getSpecifierWithKey:", key)) {
        send(self, "enable:cellWithSpecifier:", enabled, specifier);
    }
}

void enableCellWithIndexPath(id self, SEL, bool enabled, id indexPath) {
    if (id specifier = send<id>(self, "specifierAtIndexPath:", indexPath)) {
        send(self, "enable:cellWithSpecifier:", enabled, specifier);
    }
}

id getSpecifierWithKey(id self, SEL, id key) {
    if (!key) return nil;
    id specifiers = specifiersIvar(self);
    NSUInteger count = send<NSUInteger>(specifiers, "count");
    for (NSUInteger i = 0; i < count; ++i) {
        id specifier = send<id>(specifiers, "objectAtIndex:", i);
        if (sameKey(keyOf(specifier), key)) return specifier;
    }
    return nil;
}

bool getBoolDefaultValueForSpecifier(id self, SEL, id specifier) {
    id fallback = send<id>(send<id>(specifier, "properties"), "objectForKey:", OBJC_STR("default"));
    bool value = objc::respondsTo(fallback, "boolValue") && send<bool>(fallback, "boolValue");
    NSLog(OBJC_STR("defaultValue %d for specifier %@"), value ? 1 : 0, specifier);
    return value;
}

bool getBoolOrDefaultForKey(id self, SEL, id key) {
    id preferences = send<id>(self, "preferences");
    if (key && send<id>(preferences, "objectForKey:", key)) return send<bool>(preferences, "boolForKey:", key);
    return send<bool>(self, "getBoolDefaultValueForSpecifier:", send<id>(self, "getSpecifierWithKey:", key));
}

void setCorrectCellState(id self, SEL, id cell, id indexPath) {
    id specifier = send<id>(self, "specifierAtIndexPath:", indexPath);
    id masterKey = send<id>(self, "masterSwitchKey");
    if (!masterKey || send<bool>(self, "getBoolOrDefaultForKey:", masterKey)) {
        bool ownAccount = send<bool>(send<id>(self, "disabledSpecifiers"), "containsObject:", specifier);
        send(self, "setCell:enabled:", cell, !ownAccount);
    } else if (sameKey(keyOf(specifier), masterKey)) {
        // The master switch itself stays usable, or it could never be turned on again.
    } else {
        send(self, "setCell:enabled:", cell, false);
    }
}

void willDisplayCell(id self, SEL, id tableView, id cell, id indexPath) {
    id label = send<id>(cell, "textLabel");
    send(label, "setAdjustsFontSizeToFitWidth:", true);
    send(label, "setMinimumScaleFactor:", 0.5);
    send(self, "setCorrectCellStateAccordingToItsEnabledState:indexPath:", cell, indexPath);
}

// The colour that, laid at our header's opacity over white, gives `color` back.
id getHeaderColorFromColor(id self, SEL, id color) {
    double white[4] = {0, 0, 0, 0};
    double given[4] = {0, 0, 0, 0};
    send<bool>(send<id>(objc::cls("UIColor"), "whiteColor"), "getRed:green:blue:alpha:", &white[0], &white[1],
               &white[2], &white[3]);
    send<bool>(color, "getRed:green:blue:alpha:", &given[0], &given[1], &given[2], &given[3]);
    double result[3];
    for (int i = 0; i < 3; ++i) {
        result[i] = __builtin_fma(white[i], kHeaderColorFactor, given[i] - white[i]) / kHeaderColorFactor;
    }
    return send<id>(objc::cls("UIColor"), "colorWithRed:green:blue:alpha:", result[0], result[1], result[2], 1.0);
}

bool shouldReloadSpecifiersOnResume(id, SEL) { return false; }

}  // namespace

void registerBasePreferences() {
    Class superclass = objc_getClass("HBRootListController");
    if (!superclass) {
        NSLog(OBJC_STR("WendlowPrefs: HBRootListController is missing; the pane's classes are not made"));
        return;
    }
    Class cls = objc_allocateClassPair(superclass, "zWLBasePreferences", 0);
    if (!cls) return;  // already defined: the bundle was loaded twice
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
    addOwnedProperties(cls, properties);
    objc::addMethod(cls, "dealloc", dealloc);
    objc_registerClassPair(cls);
}

}  // namespace wendlowprefs
