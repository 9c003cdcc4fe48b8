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

// Builds the pane's controller class from free functions, which registerPrefsListController
// attaches to selectors under the base class. The functions reach each other by message, not by
// direct call, and share state through owned properties such as headerView and respringButton.
// init makes the button and viewDidLoad the header; scrolling then fades and resizes those stored
// views. A changed setting passes through the base's setPreferenceValue first, and only then are
// the rows reloaded. The class pointer below names the starting point of every super call.
Class prefsListControllerClass = nullptr;

namespace {

#define BUNDLE_FOLDER "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle"
// Vertical content offset, in points, above which the icon replaces the title.
constexpr double kTitleThreshold = 70;
constexpr double kCrossFadeDuration = 0.2;
// Offsets above this are treated as this one, so scrolling the rows up stops shrinking the header
// image.
constexpr double kHeaderOffsetLimit = -20;

// False for a nil or non-string key as well, so a specifier without a "key" property simply
// matches nothing.
bool isKey(id key, id name) { return isString(key, name); }

// Ties the same anchor of both views: view = container + constant. Positive constants move down or
// right, so an inset at the bottom or trailing edge has to be negative. The constraint comes back
// inactive.
id anchorConstraint(id view, const char* anchor, id container, double constant) {
    return send<id>(send<id>(view, anchor), OBJC_SEL("constraintEqualToAnchor:constant:"), send<id>(container, anchor),
                    constant);
}
id anchorConstraint(id view, const char* anchor, id container) {
    return send<id>(send<id>(view, anchor), OBJC_SEL("constraintEqualToAnchor:"), send<id>(container, anchor));
}

// --- construction -------------------------------------------------------------------

id init(id self, SEL) {
    // The super call starts from this class's own pointer, not from the object's class, so an
    // instance of a subclass would not loop back into this function. The result replaces self
    // because an initialiser may return another object.
    self = sendSuper<id>(self, prefsListControllerClass, OBJC_SEL("init"));
    if (!self) return nil;
    // Made this early but only stored: the button enters the navigation bar when
    // setPreferenceValue sees the master switch change.
    send(self, OBJC_SEL("setupNavigationRespringButton"));
    return self;
}

void dealloc(id self, SEL) {
    // Must precede the super call, which ends by freeing the object and its instance variables.
    // Only properties recorded for this class are released here.
    releaseOwnedProperties(self, prefsListControllerClass);
    sendSuper(self, prefsListControllerClass, OBJC_SEL("dealloc"));
}

void viewDidLoad(id self, SEL) {
    sendSuper(self, prefsListControllerClass, OBJC_SEL("viewDidLoad"));
    send(self, OBJC_SEL("setupHeaderView"));
    // enableDisableCellIfNeeded asks for masterSwitchKey to find which stored value decides
    // whether rows may be enabled.
    send(self, OBJC_SEL("setMasterSwitchKey:"), OBJC_STR("enabled"));
}

id specifiers(id self, SEL) {
    // Not among the properties added below, so the lookup finds it in a superclass. The static
    // caches where the variable lies, not its contents, and therefore serves every instance.
    static NamedIvar ivar{"_specifiers"};
    // Later calls return the same list, so rows keep their specifier objects. A failed load stores
    // nothing and is tried again at the next call.
    if (id loaded = ivarValue(self, ivar)) return loaded;
    id loaded = send<id>(self, OBJC_SEL("loadSpecifiersFromPlistName:target:"), OBJC_STR("Prefs"), self);
    if (loaded) setIvarValue(self, ivar, loaded);
    return loaded;
}

// A rootless jailbreak's bootstrap puts killall under /var/jb; older layouts
// have it in /usr/bin. The task raises for a path it cannot run, which would
// end Settings, so a phone where neither may be run gets a log line and no
// respring.
void respring(id self, SEL, id sender) {
    id files = send<id>(objc::cls("NSFileManager"), OBJC_SEL("defaultManager"));
    id killall = OBJC_STR("/var/jb/usr/bin/killall");
    if (!send<bool>(files, OBJC_SEL("isExecutableFileAtPath:"), killall)) killall = OBJC_STR("/usr/bin/killall");
    if (!send<bool>(files, OBJC_SEL("isExecutableFileAtPath:"), killall)) {
        NSLog(OBJC_STR("WendlowPrefs: no killall on this device; not respringing"));
        return;
    }
    id task = send<id>(objc::alloc("NSTask"), OBJC_SEL("init"));
    send(task, OBJC_SEL("setLaunchPath:"), killall);
    const id arguments[] = {OBJC_STR("backboardd")};
    send(task, OBJC_SEL("setArguments:"), arrayOf(arguments));
    // Returns without waiting for killall. Ending backboardd takes the whole interface down,
    // Settings included, so no later step should depend on running.
    send(task, OBJC_SEL("launch"));
    objc_release(task);
}

void setupNavigationRespringButton(id self, SEL) {
    id button = send<id>(objc::alloc("UIBarButtonItem"), OBJC_SEL("initWithTitle:style:target:action:"),
                         OBJC_STR("Respring"), NSInteger(UIBarButtonItemStylePlain), self, OBJC_SEL("respring:"));
    send(self, OBJC_SEL("setRespringButton:"), button);
    // The property's setter has retained the button, so this gives up only the reference from
    // alloc.
    objc_release(button);
}

// --- title view, header, scrolling ---------------------------------------------------

void setupNavigationTitleView(id self, SEL) {
    // An empty container for the label and the icon, which lie over each other and are shown in
    // turn by alpha. The navigation item keeps it after the release, and the code below reads it
    // back from there.
    id titleView = send<id>(objc::cls("UIView"), OBJC_SEL("new"));
    send(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("setTitleView:"), titleView);
    objc_release(titleView);

    id label = send<id>(objc::alloc("UILabel"), OBJC_SEL("initWithFrame:"), CGRect{{0, 0}, {10, 10}});
    send(self, OBJC_SEL("setTitleLabel:"), label);
    objc_release(label);
    label = send<id>(self, OBJC_SEL("titleLabel"));
    send(label, OBJC_SEL("setFont:"), send<id>(objc::cls("UIFont"), OBJC_SEL("boldSystemFontOfSize:"), 17.0));
    // Otherwise the 10 by 10 starting frame would turn into constraints of its own and conflict
    // with the anchors below.
    send(label, OBJC_SEL("setTranslatesAutoresizingMaskIntoConstraints:"), false);
    send(label, OBJC_SEL("setText:"), OBJC_STR("Wendlow"));
    send(label, OBJC_SEL("setTextAlignment:"), NSInteger(NSTextAlignmentCenter));
    send(send<id>(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("titleView")), OBJC_SEL("addSubview:"), label);

    id icon = send<id>(objc::alloc("UIImageView"), OBJC_SEL("initWithFrame:"), CGRect{{0, 0}, {10, 10}});
    send(self, OBJC_SEL("setIconView:"), icon);
    objc_release(icon);
    icon = send<id>(self, OBJC_SEL("iconView"));
    send(icon, OBJC_SEL("setContentMode:"), NSInteger(UIViewContentModeScaleAspectFit));
    send(icon, OBJC_SEL("setImage:"),
         send<id>(objc::cls("UIImage"), OBJC_SEL("imageWithContentsOfFile:"), OBJC_STR(BUNDLE_FOLDER "/icon@2x.png")));
    send(icon, OBJC_SEL("setTranslatesAutoresizingMaskIntoConstraints:"), false);
    // Starts hidden, matching what scrollViewDidScroll sets for a page at its top.
    send(icon, OBJC_SEL("setAlpha:"), 0.0);
    id container = send<id>(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("titleView"));
    send(container, OBJC_SEL("addSubview:"), icon);

    // Both views are already in the container: activating a constraint between views without a
    // common ancestor raises. The label fills the container; the icon loses 7 points above and
    // below, so a height of 44 leaves it 30.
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
    send(objc::cls("NSLayoutConstraint"), OBJC_SEL("activateConstraints:"), arrayOf(constraints));
}

void setupHeaderView(id self, SEL) {
    // The table takes its header's height from this frame, so 200 is the height shown. The figure
    // is also built into the arithmetic of scrollViewDidScroll, and the two must change together.
    id header = send<id>(objc::alloc("UIView"), OBJC_SEL("initWithFrame:"), CGRect{{0, 0}, {200, 200}});
    send(self, OBJC_SEL("setHeaderView:"), header);
    objc_release(header);
    id image = send<id>(objc::alloc("UIImageView"), OBJC_SEL("initWithFrame:"), CGRect{{0, 0}, {200, 200}});
    send(self, OBJC_SEL("setHeaderImageView:"), image);
    objc_release(image);

    header = send<id>(self, OBJC_SEL("headerView"));
    image = send<id>(self, OBJC_SEL("headerImageView"));
    send(image, OBJC_SEL("setContentMode:"), NSInteger(UIViewContentModeScaleAspectFill));
    send(image, OBJC_SEL("setImage:"),
         send<id>(objc::cls("UIImage"), OBJC_SEL("imageWithContentsOfFile:"), OBJC_STR(BUNDLE_FOLDER "/header.png")));
    send(image, OBJC_SEL("setTranslatesAutoresizingMaskIntoConstraints:"), false);
    send(header, OBJC_SEL("addSubview:"), image);
    // Insets of 40 and 10 leave a 180 by 120 image in the 200 by 200 header.
    const id constraints[] = {
        anchorConstraint(image, "topAnchor", header, 40.0),
        anchorConstraint(image, "leadingAnchor", header, 10.0),
        anchorConstraint(image, "trailingAnchor", header, -10.0),
        anchorConstraint(image, "bottomAnchor", header, -40.0),
    };
    send(objc::cls("NSLayoutConstraint"), OBJC_SEL("activateConstraints:"), arrayOf(constraints));
    send(send<id>(self, OBJC_SEL("table")), OBJC_SEL("setTableHeaderView:"), header);
}

void scrollViewDidScroll(id self, SEL, id scrollView) {
    double y = send<CGPoint>(scrollView, OBJC_SEL("contentOffset")).y;

    // Strictly above: at 70 the title still shows, at 71 the icon does.
    bool showIcon = y > kTitleThreshold;
    // The block holds its own reference to the controller, so the views can still be reached
    // whenever it runs.
    id fade = objc::makeBlock([controller = objc::retain(self), showIcon] {
        send(send<id>(controller, OBJC_SEL("iconView")), OBJC_SEL("setAlpha:"), showIcon ? 1.0 : 0.0);
        send(send<id>(controller, OBJC_SEL("titleLabel")), OBJC_SEL("setAlpha:"), showIcon ? 0.0 : 1.0);
    });
    send(objc::cls("UIView"), OBJC_SEL("animateWithDuration:animations:"), kCrossFadeDuration, fade);
    objc_release(fade);

    // The image's bottom edge stays put; its top edge follows a pull-down.
    double m = y < kHeaderOffsetLimit ? y : kHeaderOffsetLimit;
    CGRect header = send<CGRect>(send<id>(self, OBJC_SEL("headerView")), OBJC_SEL("frame"));
    // Top plus height is 160 whatever m is, 40 above the header's bottom. At y = -64 the top is 40
    // and the height 120, as the constraints give; at -100 they are 4 and 156; from -20 upwards
    // they stay 84 and 76.
    CGRect frame{{10, (m + 64) + 40}, {header.size.width - 20, ((200 - m) - 64) - 80}};
    send(send<id>(self, OBJC_SEL("headerImageView")), OBJC_SEL("setFrame:"), frame);
}

double heightForHeaderInSection(id, SEL, id tableView, NSInteger section) {
    // Sections are known by position alone, so adding, removing or moving a group in the "Prefs"
    // file means renumbering these cases.
    switch (section) {
    case 0: return 0;
    case 6: return 60;
    case 7: return 0;
    default: return 45;
    }
}

// --- values -------------------------------------------------------------------------

void setPreferenceValue(id self, SEL, id value, id specifier) {
    // Comes first because the reload below reads the stored values.
    sendSuper(self, prefsListControllerClass, OBJC_SEL("setPreferenceValue:specifier:"), value, specifier);
    // Changing the master switch takes a respring to reach running apps.
    if (isKey(send<id>(specifier, OBJC_SEL("propertyForKey:"), OBJC_STR("key")), OBJC_STR("enabled"))) {
        send(send<id>(self, OBJC_SEL("navigationItem")), OBJC_SEL("setRightBarButtonItem:"),
             send<id>(self, OBJC_SEL("respringButton")));
        // The hook reloaded the rows before the base stored the new value, and
        // the table rebuilds them during that call, so they showed the old one.
        // Now that it is stored, the rows take the value just chosen.
        send(self, OBJC_SEL("reloadAllSpecifiersToSetCorrectCellEnabledState"));
    }
}

void enableDisableCellIfNeeded(id self, SEL, id key, id value) {
    NSLog(OBJC_STR("enableDisableCellIfNeededForKey %@ value %@"), key, value);
    // Read from the store, so while "enabled" itself is changing this can still be the old value.
    bool master = send<bool>(self, OBJC_SEL("getBoolOrDefaultForKey:"), send<id>(self, OBJC_SEL("masterSwitchKey")));
    if (isKey(key, OBJC_STR("enabled"))) send(self, OBJC_SEL("reloadAllSpecifiersToSetCorrectCellEnabledState"));
    if (isKey(key, OBJC_STR("hapticFeedbackEnabled"))) {
        id strength = send<id>(self, OBJC_SEL("getSpecifierWithKey:"), OBJC_STR("hapticFeedbackStrength"));
        // Taken from the argument, since the store may not hold the new value yet. A value that
        // does not answer boolValue counts as off.
        bool haptic = objc::respondsTo(value, OBJC_SEL("boolValue")) && send<bool>(value, OBJC_SEL("boolValue"));
        // Needs both switches: haptics on with the master off leaves the strength row disabled.
        send(self, OBJC_SEL("enable:cellWithSpecifier:"), haptic && master, strength);
    }
}

}  // namespace

void registerPrefsListController() {
    // Without the base, the runtime would create a new root class instead of a controller.
    if (!basePreferencesClass) return;
    Class cls = objc_allocateClassPair(basePreferencesClass, "WLPrefsListController", 0);
    // Nil when the name is already taken; the class pointer then stays null.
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
    // Static because the property records keep pointers to these names for the life of the
    // process.
    static const OwnedProperty properties[] = {
        {"iconView", "setIconView:", "_iconView", "UIImageView"},
        {"respringButton", "setRespringButton:", "_respringButton", "UIBarButtonItem"},
        {"headerView", "setHeaderView:", "_headerView", "UIView"},
        {"headerImageView", "setHeaderImageView:", "_headerImageView", "UIImageView"},
    };
    // Has to happen before the class is registered, as the runtime refuses new instance variables
    // afterwards.
    addOwnedProperties(cls, properties);
    objc::addMethod(cls, "dealloc", dealloc);
    objc_registerClassPair(cls);
}

}  // namespace wendlowprefs
