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
    id level = send<id>(send<id>(WL_CLASS("UIDevice"), WL_SEL("currentDevice")), WL_SEL("valueForKey:"),
                        WL_STR("_feedbackSupportLevel"));
    NSInteger supportLevel = send<NSInteger>(level, WL_SEL("integerValue"));
    if (supportLevel == 1) {
        AudioServicesPlaySystemSound(hapticFeedbackStrength == 2 ? kStrongTap : kLightTap);
        return;
    }
    if (supportLevel != 2) return;
    if (hapticFeedbackStrength < 0 || hapticFeedbackStrength > 2) return;
    id generator = send<id>(send<id>(WL_CLASS("UIImpactFeedbackGenerator"), WL_SEL("alloc")), WL_SEL("initWithStyle:"),
                            NSInteger(hapticFeedbackStrength));
    send(generator, WL_SEL("impactOccurred"));
    objc_release(generator);
}

}  // namespace wendlow
