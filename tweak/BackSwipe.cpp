// The full-page back swipe: a plain pan recognizer on every pushed screen,
// wired to the navigation controller's own interactive pop.
#include <cmath>

#include "UIKit/CoreGraphics.h"
#include "Tweak.h"
#include "objc/message.h"

using objc::send;

namespace wendlow {

namespace {

bool isDismissPanGestureRecognizer(id recognizer) {
    id view = send<id>(recognizer, "view");
    return recognizer && recognizer == send<id>(view, "wendlow_dismissPanGestureRecognizer");
}

NSInteger layoutDirection() {
    return send<NSInteger>(send<id>(objc::cls("UIApplication"), "sharedApplication"),
                           "userInterfaceLayoutDirection");
}

}  // namespace

void layoutTopViewController(id self, SEL _cmd) {
    previousLayoutTopViewController(self, _cmd);

    id top = send<id>(self, "topViewController");
    if (!top) return;
    // Asked before anything touches the view, so a layout never loads one.
    if (!send<bool>(top, "isViewLoaded")) return;
    id view = send<id>(top, "view");
    if (!backGestureOnWholePageEnabled) return;

    id stack = send<id>(send<id>(top, "navigationController"), "viewControllers");
    if (send<NSUInteger>(stack, "count") == 0) return;
    if (send<id>(stack, "objectAtIndex:", NSUInteger(0)) == top) return;  // the root screen stays as it is
    if (send<id>(view, "wendlow_dismissPanGestureRecognizer")) return;

    SEL action = sel_registerName("handleNavigationTransition:");
    id interaction = send<id>(self, "_cachedInteractionController");
    if (!interaction || !send<bool>(interaction, "respondsToSelector:", action)) return;

    id recognizer = send<id>(send<id>(objc::cls("UIPanGestureRecognizer"), "alloc"), "initWithTarget:action:",
                             send<id>(self, "_cachedInteractionController"), action);
    send(view, "setWendlow_dismissPanGestureRecognizer:", recognizer);
    objc_release(recognizer);  // the view's property keeps it
    send(send<id>(view, "wendlow_dismissPanGestureRecognizer"), "setDelegate:", self);
    send(view, "addGestureRecognizer:", send<id>(view, "wendlow_dismissPanGestureRecognizer"));
}

bool gestureRecognizerShouldBegin(id self, SEL, id recognizer) {
    if (isDismissPanGestureRecognizer(recognizer)) return isHorizontalBackSwipe(recognizer);
    return true;
}

bool gestureRecognizerShouldRecognizeSimultaneously(id self, SEL, id recognizer, id other) {
    if (!shouldRecognizeSimultaneousGestures) return false;
    if (!isDismissPanGestureRecognizer(recognizer)) return false;
    if (isEqualToString(appName, WL_STR("com.facebook.Messenger"))) return isHorizontalBackSwipe(recognizer);
    return true;
}

// A swipe away from the leading edge, judged by the velocity at this moment.
bool isHorizontalBackSwipe(id recognizer) {
    CGPoint velocity = send<CGPoint>(recognizer, "velocityInView:", send<id>(recognizer, "view"));
    if (!(std::fabs(velocity.x) > std::fabs(velocity.y))) return false;  // NaN fails here too
    if (layoutDirection() == 1) return velocity.x < 0;
    return velocity.x > 0;
}

}  // namespace wendlow
