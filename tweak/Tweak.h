// What the parts of the tweak share: the process-wide state record (external
// symbols, so the loader's host and the tests find them by name), the
// previous-implementation slots, and the entry points each part hands to
// start-up for installation.
#pragma once

#include "objc/runtime.h"

#define WENDLOW_EXPORT __attribute__((visibility("default")))

extern "C" {
// The state record. Zero until start-up; the option variables are written by the preference store.
WENDLOW_EXPORT extern id preferences;
WENDLOW_EXPORT extern bool enabled;
WENDLOW_EXPORT extern bool backGestureOnWholePageEnabled;
WENDLOW_EXPORT extern bool restorePreviousVCEnabled;
WENDLOW_EXPORT extern bool hapticFeedbackEnabled;
WENDLOW_EXPORT extern NSInteger hapticFeedbackStrength;
WENDLOW_EXPORT extern bool springboardInjectionEnabled;
WENDLOW_EXPORT extern id appName;
WENDLOW_EXPORT extern bool shouldRecognizeSimultaneousGestures;

// Previous implementations, written once each by MSHookMessageEx.
WENDLOW_EXPORT extern void (*previousLayoutTopViewController)(id, SEL);
WENDLOW_EXPORT extern void (*previousViewDidLoad)(id, SEL);
WENDLOW_EXPORT extern id (*previousPopViewControllerAnimated)(id, SEL, bool);
WENDLOW_EXPORT extern void (*previousSetViewControllers)(id, SEL, id);
WENDLOW_EXPORT extern void (*previousFinishInteractiveTransition)(id, SEL, double, id);

// The settings domain steps of start-up.
WENDLOW_EXPORT void setDefaultBlacklistedApps(void);
WENDLOW_EXPORT void migrateAppListToAltList(void);
}

namespace wendlow {

// Settings domain.
// Seeds, then migrates, the stored exclusion list, with other start-ups kept out meanwhile.
void prepareExclusionList();

// Attached properties: declares the property and adds its two accessors.
enum class AttachedProperty { PushBackEdgePanGestureRecognizer, DismissPanGestureRecognizer, PoppedViewController };
void installAttachedProperty(Class cls, AttachedProperty property);

// Full-page back swipe.
void layoutTopViewController(id self, SEL _cmd);
bool gestureRecognizerShouldBegin(id self, SEL _cmd, id recognizer);
bool gestureRecognizerShouldRecognizeSimultaneously(id self, SEL _cmd, id recognizer, id other);
bool isHorizontalBackSwipe(id recognizer);

// Restore of popped view controllers.
void viewDidLoad(id self, SEL _cmd);
id popViewControllerAnimated(id self, SEL _cmd, bool animated);
void rightToLeftPanGesture(id self, SEL _cmd, id recognizer);
void setViewControllers(id self, SEL _cmd, id viewControllers);

// Haptic feedback.
void finishInteractiveTransition(id self, SEL _cmd, double percent, id context);
void playHapticFeedback();

// Exact string equality through the string's own isEqualToString:; nil is equal to nothing.
bool isEqualToString(id string, id other);

}  // namespace wendlow
