// UIControl and the controls of settings rows: switch, slider, segmented
// control and text field. A tap (the touch driver's `_handleTap`) acts only
// while the control is enabled.
#pragma once

#include <memory>
#include <vector>

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"
#include "UIKit/WeakReference.h"

// UIControlEvents, as on the phone.
namespace uikit UIKIT_STANDIN_EXPORT {
inline constexpr NSUInteger kControlEventTouchUpInside = 1u << 6;
inline constexpr NSUInteger kControlEventValueChanged = 1u << 12;
inline constexpr NSUInteger kControlEventPrimaryActionTriggered = 1u << 13;
inline constexpr NSUInteger kControlEventEditingDidBegin = 1u << 16;
inline constexpr NSUInteger kControlEventEditingChanged = 1u << 17;
inline constexpr NSUInteger kControlEventEditingDidEnd = 1u << 18;
inline constexpr NSUInteger kControlEventAllEvents = 0xFFFFFFFFu;
}  // namespace uikit

struct UIControlTarget {
    uikit::WeakReference target;  // not owned, as on the phone; nil sends up the responder chain
    SEL action = nullptr;
    NSUInteger events = 0;
    bool viaResponderChain = false;  // added with a nil target
};

struct UIControl : UIView {
    bool enabled = true;
    bool selected = false;
    bool highlighted = false;
    std::vector<std::unique_ptr<UIControlTarget>> targets;
};

struct UISwitch : UIControl {
    bool on = false;
    objc::Strong<> onTintColor;
};

struct UISlider : UIControl {
    float value = 0;
    float minimumValue = 0;
    float maximumValue = 1;
    bool continuous = true;
};

struct UISegmentedControl : UIControl {
    std::vector<objc::Strong<>> titles;
    NSInteger selectedSegmentIndex = -1;  // none
};

struct UITextField : UIControl {
    objc::Strong<> text;
    objc::Strong<> placeholder;
    objc::Strong<> font;
    objc::Strong<> textColor;
    NSInteger textAlignment = 0;
    NSInteger keyboardType = 0;
    NSInteger clearButtonMode = 0;
    bool secureTextEntry = false;
    bool editing = false;
    uikit::WeakReference delegate;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// What the user does to a control, for the device driver and tests. Each acts
// only on an enabled control, changes its value and sends value-changed (or,
// for a text field, editing-changed then editing-did-end), answering whether
// it acted.
bool toggleSwitch(id control);                 // a tap on a switch
bool slide(id slider, float value);            // a drag of the thumb to `value`
bool selectSegment(id control, NSInteger index);
bool enterText(id textField, const char* text);
}  // namespace uikit
