// UISlider: a value between a minimum and a maximum (floats, as on the phone).
#include <algorithm>

#include "ListClasses.h"
#include "UIKit/UIControl.h"
#include "objc/define.h"

namespace {

using objc::send;

float clampTo(const UISlider* s, float value) {
    // std::clamp needs its low bound to be no greater than its high one, so the upper bound is
    // raised to at least the minimum first. With bounds 0 and 1, 1.5 becomes 1 and -2 becomes 0.
    return std::clamp(value, s->minimumValue, std::max(s->minimumValue, s->maximumValue));
}

float value(UISlider* self, SEL) { return self->value; }
void setValue(UISlider* self, SEL, float value) { self->value = clampTo(self, value); }
// Goes through the setValue: message, so a subclass that overrides the plain setter also sees
// these changes. The animation flag is ignored.
void setValueAnimated(UISlider* self, SEL, float value, bool) { send(self, "setValue:", value); }
float minimumValue(UISlider* self, SEL) { return self->minimumValue; }
// Moving a bound past the value drags the value along.
void setMinimumValue(UISlider* self, SEL, float minimum) {
    self->minimumValue = minimum;
    // The bounds are put in order before the value is clamped: a minimum of 5 on a slider from 0
    // to 1 leaves minimum, maximum and value all at 5.
    if (self->maximumValue < minimum) self->maximumValue = minimum;
    self->value = clampTo(self, self->value);
}
float maximumValue(UISlider* self, SEL) { return self->maximumValue; }
void setMaximumValue(UISlider* self, SEL, float maximum) {
    self->maximumValue = maximum;
    if (self->minimumValue > maximum) self->minimumValue = maximum;
    self->value = clampTo(self, self->value);
}
bool isContinuous(UISlider* self, SEL) { return self->continuous; }
void setContinuous(UISlider* self, SEL, bool continuous) { self->continuous = continuous; }

}  // namespace

namespace uikit {
// Moves the slider as a user would: the value is stored first, so action handlers read the new
// one. The setters alone send no actions.
bool slide(id slider, float value) {
    if (!slider || !send<bool>(slider, "isEnabled")) return false;
    send(slider, "setValue:animated:", value, false);
    send(slider, "sendActionsForControlEvents:", kControlEventValueChanged);
    return true;
}
}  // namespace uikit

namespace uikit::detail {
void registerSlider() {
    objc::ClassBuilder<UISlider>("UISlider", "UIControl")
        .method("value", value)
        .method("setValue:", setValue)
        .method("setValue:animated:", setValueAnimated)
        .method("minimumValue", minimumValue)
        .method("setMinimumValue:", setMinimumValue)
        .method("maximumValue", maximumValue)
        .method("setMaximumValue:", setMaximumValue)
        .method("isContinuous", isContinuous)
        .method("setContinuous:", setContinuous)
        .registerClass();
}
}  // namespace uikit::detail
