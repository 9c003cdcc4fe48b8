// UISwitch: on or off; a tap flips it and reports value-changed.
#include "ListClasses.h"
#include "UIKit/UIControl.h"
#include "objc/define.h"

namespace {

using objc::send;

// A switch has the phone's fixed size whatever frame it is made with.
constexpr double kSwitchWidth = 51;
constexpr double kSwitchHeight = 31;

id initWithFrame(UISwitch* self, SEL, CGRect frame) {
    // Only the origin of the requested frame is kept: 100 by 100 at (10, 20) becomes 51 by 31 at
    // (10, 20).
    frame.size = CGSizeMake(kSwitchWidth, kSwitchHeight);
    // The super call names UISwitch rather than asking the object for its class, since for an
    // instance of a subclass that would lead straight back to this method.
    return objc::sendSuper<id>(self, objc_getClass("UISwitch"), "initWithFrame:", frame);
}

bool isOn(UISwitch* self, SEL) { return self->on; }
void setOn(UISwitch* self, SEL, bool on) { self->on = on; }
void setOnAnimated(UISwitch* self, SEL, bool on, bool) { send(self, "setOn:", on); }
id onTintColor(UISwitch* self, SEL) { return self->onTintColor.get(); }
void setOnTintColor(UISwitch* self, SEL, id color) { self->onTintColor.reset(color); }
CGSize intrinsicContentSize(UISwitch*, SEL) { return CGSizeMake(kSwitchWidth, kSwitchHeight); }

// Shares toggleSwitch with callers in code, so a tap obeys the same enabled check.
void handleTap(UISwitch* self, SEL) { uikit::toggleSwitch(self); }

}  // namespace

namespace uikit {
bool toggleSwitch(id control) {
    if (!control || !send<bool>(control, "isEnabled")) return false;
    // The new state is the opposite of what isOn answers, and it is set before the actions go out
    // so that handlers read the flipped value. Setting the state alone sends no actions.
    send(control, "setOn:animated:", !send<bool>(control, "isOn"), true);
    send(control, "sendActionsForControlEvents:", kControlEventValueChanged);
    return true;
}
}  // namespace uikit

namespace uikit::detail {
void registerSwitch() {
    objc::ClassBuilder<UISwitch>("UISwitch", "UIControl")
        .method("initWithFrame:", initWithFrame)
        .method("isOn", isOn)
        .method("on", isOn)
        .method("setOn:", setOn)
        .method("setOn:animated:", setOnAnimated)
        .method("onTintColor", onTintColor)
        .method("setOnTintColor:", setOnTintColor)
        .method("intrinsicContentSize", intrinsicContentSize)
        .method("_handleTap", handleTap)
        .registerClass();
}
}  // namespace uikit::detail
