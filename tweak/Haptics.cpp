// Haptic feedback after a completed interactive transition and after a restore.
#include "AudioToolbox/AudioToolbox.h"
#include "Tweak.h"
#include "objc/message.h"

using objc::send;

namespace wendlow {

namespace {
constexpr SystemSoundID kLightTap = 1519;
constexpr SystemSoundID kStrongTap = 1520;
}  // namespace

void finishInteractiveTransition(id self, SEL _cmd, double percent, id context) {
    previousFinishInteractiveTransition(self, _cmd, percent, context);
    playHapticFeedback();
}

void playHapticFeedback() {
    if (!hapticFeedbackEnabled) return;
    // Asked at every tap: the level is the device's, not ours to keep.
    id level = send<id>(send<id>(OBJC_CLASS("UIDevice"), OBJC_SEL("currentDevice")), OBJC_SEL("valueForKey:"),
                        OBJC_STR("_feedbackSupportLevel"));
    NSInteger supportLevel = send<NSInteger>(level, OBJC_SEL("integerValue"));
    if (supportLevel == 1) {
        AudioServicesPlaySystemSound(hapticFeedbackStrength == 2 ? kStrongTap : kLightTap);
        return;
    }
    if (supportLevel != 2) return;
    if (hapticFeedbackStrength < 0 || hapticFeedbackStrength > 2) return;
    id generator = send<id>(send<id>(OBJC_CLASS("UIImpactFeedbackGenerator"), OBJC_SEL("alloc")), OBJC_SEL("initWithStyle:"),
                            NSInteger(hapticFeedbackStrength));
    send(generator, OBJC_SEL("impactOccurred"));
    objc_release(generator);
}

}  // namespace wendlow
