// HBRootListController: the list controller that takes appearance settings.
#include "CepheiPrefs/HBRootListController.h"

#include "Registration.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"

using objc::send;
using objc::sendSuper;

namespace {

// Tells sendSuper where the superclass search starts; set once at registration.
Class rootListControllerClass = nullptr;

HBRootListController* root(id self) { return objc::storage<HBRootListController>(self); }

// Called both when settings arrive and when the view loads, so either may happen first; whichever
// comes second finds both and applies the colours.
void applyAppearance(id self) {
    id appearance = root(self)->appearanceSettings;
    // The loaded check must come before asking for the view, because in UIKit that request would
    // itself load it.
    if (!appearance || !send<bool>(self, "isViewLoaded")) return;
    id view = send<id>(self, "view");
    id table = send<id>(self, "table");
    // Views that draw no tint (or tables without separators) simply do not take the colour.
    id tint = send<id>(appearance, "tintColor");
    // A nil colour is skipped, so it does not reset one applied earlier.
    if (tint && objc::respondsTo(view, "setTintColor:")) send(view, "setTintColor:", tint);
    id separator = send<id>(appearance, "tableViewCellSeparatorColor");
    if (separator && objc::respondsTo(table, "setSeparatorColor:")) send(table, "setSeparatorColor:", separator);
}

id appearanceSettings(id self, SEL) { return root(self)->appearanceSettings; }

void setAppearanceSettings(id self, SEL, id appearance) {
    // Stored before applying, because applyAppearance reads the field. If the view is not loaded
    // yet, viewDidLoad picks it up from here.
    root(self)->appearanceSettings = objc::retain(appearance);
    applyAppearance(self);
}

void viewDidLoad(id self, SEL) {
    // The superclass finishes its own set-up first, so the colours go on last.
    sendSuper(self, rootListControllerClass, "viewDidLoad");
    applyAppearance(self);
}

}  // namespace

namespace cepheiprefs::detail {

void registerRootListController() {
    rootListControllerClass = objc::ClassBuilder<HBRootListController>("HBRootListController", "PSListController")
                                  .method("viewDidLoad", viewDidLoad)
                                  .method("hb_appearanceSettings", appearanceSettings)
                                  .method("hb_setAppearanceSettings:", setAppearanceSettings)
                                  .registerClass();
}

}  // namespace cepheiprefs::detail
