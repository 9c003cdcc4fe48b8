// WLPrefsListController: the Wendlow pane. Its rows come from the bundle's
// "Prefs" file; it adds the master switch, the Respring button, the haptic
// strength row that follows the haptic switch, fixed section header heights,
// the name / icon title and the stretching header image.
#include "BasePreferences.h"
#include "ClassSupport.h"
#include "Foundation/Foundation.h"
#include "UIKit/UIKit.h"
#include "objc/block.h"
#include "objc/message.h"

using objc::send;
using objc::sendSuper;

namespace wendlowprefs {

Class prefsListControllerClass = nullptr;

namespace {

#define BUNDLE_FOLDER "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle"
constexpr double kTitleThreshold = 70;
constexpr double kCrossFadeDuration = 0.2;
constexpr double kHeaderOffsetLimit = -20;

bool isKey(id key, id name) { return isString(key, name); }

id anchorConstraint(id view, const char* anchor, id container, double constant) {
    return send<id>(send<id>(view, anchor), "constraintEqualToAnchor:constant:", send<id>(container, anchor),
                    constant);
}
id anchorConstraint(id view, const char* anchor, id container) {
    return send<id>(send<id>(view, anchor), "constraintEqualToAnchor:", send<id>(container, anchor));
}

// --- construction -------------------------------------------------------------------

id init(id self, SEL) {
    self = sendSuper<id>(self, prefsListControllerClass, "init");
    if (!self) return nil;
    send(self, "setupNavigationRespringButton");
    return self;
}

void dealloc(id self, SEL) {
    releaseOwnedProperties(self, prefsListControllerClass);
    sendSuper(self, prefsListControllerClass, "dealloc");
}

void viewDidLoad(id self, SEL) {
    sendSuper(self, prefsListControllerClass, "viewDidLoad");
    send(self, "setupHeaderView");
    send(self, "setMasterSwitchKey:", OBJC_STR("enabled"));
}

id specifiers(id self, SEL) {
    if (id loaded = ivarValue(self, "_specifiers")) return loaded;
    id loaded = send<id>(self, "loadSpecifiersFromPlistName:target:", OBJC_STR("Prefs"), self);
    if (loaded) setIvarValue(self, "_specifiers", loaded);
    return loaded;
}

// A rootless jailbreak's bootstrap puts killall under /var/jb; older layouts
// have it in /usr/bin. The task raises for a path it cannot run, which would
// end Settings, so a phone where neither may be run gets a log line and no
// respring.
void respring(id self, SEL, id sender) {
    id files = send<id>(objc::cls("NSFileManager"), "defaultManager");
    id killall = OBJC_STR("/var/jb/usr/bin/killall");
    if (!send<bool>(files, "isExecutableFileAtPath:", killall)) killall = OBJC_STR("/usr/bin/killall");
    if (!send<bool>(files, "isExecutableFileAtPath:", killall)) {
        NSLog(OBJC_STR("WendlowPrefs: no killall on this device; not respringing"));
        return;
    }
    id task = send<id>(objc::alloc("NSTask"), "init");
    send(task, "setLaunchPath:", killall);
    const id arguments[] = {OBJC_STR("backboardd")};
    send(task, "setArguments:", arrayOf(arguments));
    send(task, "launch");
    objc_release(task);
}

void setupNavigationRespringButton(id self, SEL) {
    id button = send<id>(objc::alloc("UIBarButtonItem"), "initWithTitle:style:target:action:", OBJC_STR("Respring"),
                         NSInteger(UIBarButtonItemStylePlain), self, sel_registerName("respring:"));
    send(self, "setRespringButton:", button);
    objc_release(button);
}

// --- title view, header, scrolling ---------------------------------------------------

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
    send(label, "setText:", OBJC_STR("Wendlow"));
    send(label, "setTextAlignment:", NSInteger(NSTextAlignmentCenter));
    send(send<id>(send<id>(self, "navigationItem"), "titleView"), "addSubview:", label);

    id icon = send<id>(objc::alloc("UIImageView"), "initWithFrame:", CGRect{{0, 0}, {10, 10}});
    send(self, "setIconView:", icon);
    objc_release(icon);
    icon = send<id>(self, "iconView");
    send(icon, "setContentMode:", NSInteger(UIViewContentModeScaleAspectFit));
    send(icon, "setImage:", send<id>(objc::cls("UIImage"), "imageWithContentsOfFile:", OBJC_STR(BUNDLE_FOLDER "/icon@2x.png")));
    send(icon, "setTranslatesAutoresizingMaskIntoConstraints:", false);
    send(icon, "setAlpha:", 0.0);
    id container = send<id>(send<id>(self, "navigationItem"), "titleView");
    send(container, "addSubview:", icon);

    const id constraints[] = {
        anchorConstraint(label, "topAnchor", container),
        anchorConstraint(label, "leadingAnchor", container),
        anchorConstraint(label, "trailingAnchor", container),
        anchorConstraint(label, "bottomAnchor", container),
        anchorConstraint(icon, "topAnchor", container, 7.0),
        anchorConstraint(icon, "leadingAnchor", container),
        anchorConstraint(icon, "trailingAnchor", container),
        anchorConstraint(icon, "bottomAnchor", container, -7.0),
    };
    send(objc::cls("NSLayoutConstraint"), "activateConstraints:", arrayOf(constraints));
}

void setupHeaderView(id self, SEL) {
    id header = send<id>(objc::alloc("UIView"), "initWithFrame:", CGRect{{0, 0}, {200, 200}});
    send(self, "setHeaderView:", header);
    objc_release(header);
    id image = send<id>(objc::alloc("UIImageView"), "initWithFrame:", CGRect{{0, 0}, {200, 200}});
    send(self, "setHeaderImageView:", image);
    objc_release(image);

    header = send<id>(self, "headerView");
    image = send<id>(self, "headerImageView");
    send(image, "setContentMode:", NSInteger(UIViewContentModeScaleAspectFill));
    send(image, "setImage:", send<id>(objc::cls("UIImage"), "imageWithContentsOfFile:", OBJC_STR(BUNDLE_FOLDER "/header.png")));
    send(image, "setTranslatesAutoresizingMaskIntoConstraints:", false);
    send(header, "addSubview:", image);
    const id constraints[] = {
        anchorConstraint(image, "topAnchor", header, 40.0),
        anchorConstraint(image, "leadingAnchor", header, 10.0),
        anchorConstraint(image, "trailingAnchor", header, -10.0),
        anchorConstraint(image, "bottomAnchor", header, -40.0),
    };
    send(objc::cls("NSLayoutConstraint"), "activateConstraints:", arrayOf(constraints));
    send(send<id>(self, "table"), "setTableHeaderView:", header);
}

void scrollViewDidScroll(id self, SEL, id scrollView) {
    double y = send<CGPoint>(scrollView, "contentOffset").y;

    bool showIcon = y > kTitleThreshold;
    id fade = objc::makeBlock([controller = objc::retain(self), showIcon] {
        send(send<id>(controller, "iconView"), "setAlpha:", showIcon ? 1.0 : 0.0);
        send(send<id>(controller, "titleLabel"), "setAlpha:", showIcon ? 0.0 : 1.0);
    });
    send(objc::cls("UIView"), "animateWithDuration:animations:", kCrossFadeDuration, fade);
    objc_release(fade);

    // The image's bottom edge stays put; its top edge follows a pull-down.
    double m = y < kHeaderOffsetLimit ? y : kHeaderOffsetLimit;
    CGRect header = send<CGRect>(send<id>(self, "headerView"), "frame");
    CGRect frame{{10, (m + 64) + 40}, {header.size.width - 20, ((200 - m) - 64) - 80}};
    send(send<id>(self, "headerImageView"), "setFrame:", frame);
}

double heightForHeaderInSection(id, SEL, id tableView, NSInteger section) {
    switch (section) {
    case 0: return 0;
    case 6: return 60;
    case 7: return 0;
    default: return 45;
    }
}

// --- values -------------------------------------------------------------------------

void setPreferenceValue(id self, SEL, id value, id specifier) {
    sendSuper(self, prefsListControllerClass, "setPreferenceValue:specifier:", value, specifier);
    // Changing the master switch takes a respring to reach running apps.
    if (isKey(send<id>(specifier, "propertyForKey:", OBJC_STR("key")), OBJC_STR("enabled"))) {
        send(send<id>(self, "navigationItem"), "setRightBarButtonItem:", send<id>(self, "respringButton"));
        // The hook reloaded the rows before the base stored the new value, and
        // the table rebuilds them during that call, so they showed the old one.
        // Now that it is stored, the rows take the value just chosen.
        send(self, "reloadAllSpecifiersToSetCorrectCellEnabledState");
    }
}

void enableDisableCellIfNeeded(id self, SEL, id key, id value) {
    NSLog(OBJC_STR("enableDisableCellIfNeededForKey %@ value %@"), key, value);
    bool master = send<bool>(self, "getBoolOrDefaultForKey:", send<id>(self, "masterSwitchKey"));
    if (isKey(key, OBJC_STR("enabled"))) send(self, "reloadAllSpecifiersToSetCorrectCellEnabledState");
    if (isKey(key, OBJC_STR("hapticFeedbackEnabled"))) {
        id strength = send<id>(self, "getSpecifierWithKey:", OBJC_STR("hapticFeedbackStrength"));
        bool haptic = objc::respondsTo(value, "boolValue") && send<bool>(value, "boolValue");
        send(self, "enable:cellWithSpecifier:", haptic && master, strength);
    }
}

}  // namespace

void registerPrefsListController() {
    if (!basePreferencesClass) return;
    Class cls = objc_allocateClassPair(basePreferencesClass, "WLPrefsListController", 0);
    if (!cls) return;
    prefsListControllerClass = cls;
    objc::addMethod(cls, "init", init);
    objc::addMethod(cls, "viewDidLoad", viewDidLoad);
    objc::addMethod(cls, "specifiers", specifiers);
    objc::addMethod(cls, "respring:", respring);
    objc::addMethod(cls, "setupNavigationTitleView", setupNavigationTitleView);
    objc::addMethod(cls, "setupNavigationRespringButton", setupNavigationRespringButton);
    objc::addMethod(cls, "setupHeaderView", setupHeaderView);
    objc::addMethod(cls, "scrollViewDidScroll:", scrollViewDidScroll);
    objc::addMethod(cls, "tableView:heightForHeaderInSection:", heightForHeaderInSection);
    objc::addMethod(cls, "setPreferenceValue:specifier:", setPreferenceValue);
    objc::addMethod(cls, "enableDisableCellIfNeededForKey:value:", enableDisableCellIfNeeded);
    static const OwnedProperty properties[] = {
        {"iconView", "setIconView:", "_iconView", "UIImageView"},
        {"respringButton", "setRespringButton:", "_respringButton", "UIBarButtonItem"},
        {"headerView", "setHeaderView:", "_headerView", "UIView"},
        {"headerImageView", "setHeaderImageView:", "_headerImageView", "UIImageView"},
    };
    addOwnedProperties(cls, properties);
    objc::addMethod(cls, "dealloc", dealloc);
    objc_registerClassPair(cls);
}

}  // namespace wendlowprefs
