// The full-page back swipe: a plain pan recognizer on every pushed screen,
// wired to the navigation controller's own interactive pop.
#include "UIKit/CoreGraphics.h"
#include "Tweak.h"
#include "objc/message.h"

using objc::send;

namespace wendlow {

namespace {

bool isDismissPanGestureRecognizer(id recognizer) {
    id view = send<id>(recognizer, OBJC_SEL("view"));
    return recognizer && recognizer == send<id>(view, OBJC_SEL("wendlow_dismissPanGestureRecognizer"));
}

NSInteger layoutDirection() {
    return send<NSInteger>(send<id>(OBJC_CLASS("UIApplication"), OBJC_SEL("sharedApplication")),
                           OBJC_SEL("userInterfaceLayoutDirection"));
}

}  // namespace

void layoutTopViewController(id self, SEL _cmd) {
    previousLayoutTopViewController(self, _cmd);

    id top = send<id>(self, OBJC_SEL("topViewController"));
    if (!top) return;
    // Asked before anything touches the view, so a layout never loads one.
    if (!send<bool>(top, OBJC_SEL("isViewLoaded"))) return;
    id view = send<id>(top, OBJC_SEL("view"));
    // Every later layout of a pushed screen ends here. The stop conditions below
    // are all plain reads that end in doing nothing, so settling this one first
    // changes no outcome; it spares those layouts the copy of the stack, at the
    // price of one more read of the property on root screens and while the
    // option is off.
    id attached = send<id>(view, OBJC_SEL("wendlow_dismissPanGestureRecognizer"));
    if (attached && send<id>(attached, OBJC_SEL("delegate")) == self) return;
    // A pan made for another navigation controller (the screen was moved, or
    // that controller is gone and the weak delegate with it) would pop a stack
    // that is not on screen: it goes, and this controller may attach its own.
    if (attached) {
        send(view, OBJC_SEL("removeGestureRecognizer:"), attached);
        send(view, OBJC_SEL("setWendlow_dismissPanGestureRecognizer:"), static_cast<id>(nil));
    }
    if (!backGestureOnWholePageEnabled) return;

    id stack = send<id>(send<id>(top, OBJC_SEL("navigationController")), OBJC_SEL("viewControllers"));
    if (send<NSUInteger>(stack, OBJC_SEL("count")) == 0) return;
    if (send<id>(stack, OBJC_SEL("objectAtIndex:"), NSUInteger(0)) == top) return;  // the root screen stays as it is

    SEL action = OBJC_SEL("handleNavigationTransition:");
    id interaction = send<id>(self, OBJC_SEL("_cachedInteractionController"));
    if (!interaction || !send<bool>(interaction, OBJC_SEL("respondsToSelector:"), action)) return;

    id recognizer = send<id>(send<id>(OBJC_CLASS("UIPanGestureRecognizer"), OBJC_SEL("alloc")),
                             OBJC_SEL("initWithTarget:action:"),
                             send<id>(self, OBJC_SEL("_cachedInteractionController")), action);
    send(view, OBJC_SEL("setWendlow_dismissPanGestureRecognizer:"), recognizer);
    objc_release(recognizer);  // the view's property keeps it
    send(send<id>(view, OBJC_SEL("wendlow_dismissPanGestureRecognizer")), OBJC_SEL("setDelegate:"), self);
    send(view, OBJC_SEL("addGestureRecognizer:"), send<id>(view, OBJC_SEL("wendlow_dismissPanGestureRecognizer")));
}

bool gestureRecognizerShouldBegin(id self, SEL, id recognizer) {
    if (isDismissPanGestureRecognizer(recognizer)) return isHorizontalBackSwipe(recognizer);
    return true;
}

bool gestureRecognizerShouldRecognizeSimultaneously(id self, SEL, id recognizer, id other) {
    if (!shouldRecognizeSimultaneousGestures) return false;
    if (!isDismissPanGestureRecognizer(recognizer)) return false;
    if (isEqualToString(appName, OBJC_STR("com.facebook.Messenger"))) return isHorizontalBackSwipe(recognizer);
    return true;
}

// A swipe away from the leading edge, judged by the velocity at this moment.
bool isHorizontalBackSwipe(id recognizer) {
    CGPoint velocity = send<CGPoint>(recognizer, OBJC_SEL("velocityInView:"), send<id>(recognizer, OBJC_SEL("view")));
    if (!(__builtin_fabs(velocity.x) > __builtin_fabs(velocity.y))) return false;  // NaN fails here too
    if (layoutDirection() == 1) return velocity.x < 0;
    return velocity.x > 0;
}

}  // namespace wendlow
