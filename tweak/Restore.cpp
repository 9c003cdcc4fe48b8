// Restore of popped view controllers: each pop is remembered on the screen it
// uncovers, and a swipe from the trailing edge pushes that screen back.
#include "Tweak.h"
#include "objc/message.h"

using objc::send;

namespace wendlow {

namespace {
constexpr NSUInteger kLeftEdge = 2;
constexpr NSUInteger kRightEdge = 8;
constexpr NSInteger kStateBegan = 1;
}  // namespace

void viewDidLoad(id self, SEL _cmd) {
    previousViewDidLoad(self, _cmd);
    if (!restorePreviousVCEnabled) return;
    // Messages has a trailing-edge gesture of its own.
    if (isEqualToString(appName, OBJC_STR("com.apple.MobileSMS"))) return;

    NSInteger direction = send<NSInteger>(send<id>(OBJC_CLASS("UIApplication"), OBJC_SEL("sharedApplication")),
                                          OBJC_SEL("userInterfaceLayoutDirection"));
    id recognizer = send<id>(send<id>(OBJC_CLASS("UIScreenEdgePanGestureRecognizer"), OBJC_SEL("alloc")),
                             OBJC_SEL("initWithTarget:action:"), self, OBJC_SEL("rightToLeftPanGesture:"));
    send(self, OBJC_SEL("setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:"), recognizer);
    objc_release(recognizer);  // the navigation controller's property keeps it
    send(send<id>(self, OBJC_SEL("wendlow_pushBackPoppedVCEdgePanGestureRecognizer")), OBJC_SEL("setEdges:"),
         direction == 1 ? kLeftEdge : kRightEdge);
    send(send<id>(self, OBJC_SEL("wendlow_pushBackPoppedVCEdgePanGestureRecognizer")), OBJC_SEL("setDelegate:"), self);
    send(send<id>(self, OBJC_SEL("view")), OBJC_SEL("addGestureRecognizer:"),
         send<id>(self, OBJC_SEL("wendlow_pushBackPoppedVCEdgePanGestureRecognizer")));
}

id popViewControllerAnimated(id self, SEL _cmd, bool animated) {
    id top = send<id>(self, OBJC_SEL("topViewController"));
    id stack = send<id>(self, OBJC_SEL("viewControllers"));
    NSInteger below = static_cast<NSInteger>(send<NSUInteger>(stack, OBJC_SEL("indexOfObject:"), top)) - 1;
    if (below >= 0 && below < static_cast<NSInteger>(send<NSUInteger>(stack, OBJC_SEL("count")))) {
        id uncovered = send<id>(stack, OBJC_SEL("objectAtIndex:"), static_cast<NSUInteger>(below));
        send(uncovered, OBJC_SEL("setWendlow_poppedViewController:"), top);
    }
    return previousPopViewControllerAnimated(self, _cmd, animated);
}

void rightToLeftPanGesture(id self, SEL, id recognizer) {
    if (send<NSInteger>(recognizer, OBJC_SEL("state")) != kStateBegan) return;
    id top = send<id>(self, OBJC_SEL("topViewController"));
    id popped = send<id>(top, OBJC_SEL("wendlow_poppedViewController"));
    if (!popped) return;
    if (send<bool>(popped, OBJC_SEL("isKindOfClass:"), objc_getClass("UINavigationController")) &&
        send<NSUInteger>(send<id>(popped, OBJC_SEL("viewControllers")), OBJC_SEL("count")) == 0) {
        return;
    }
    // An app may have put the popped screen back itself (setViewControllers:);
    // pushing an instance that is already in the stack raises.
    if (send<bool>(send<id>(send<id>(top, OBJC_SEL("navigationController")), OBJC_SEL("viewControllers")),
                   OBJC_SEL("containsObject:"), popped)) {
        return;
    }
    send(send<id>(top, OBJC_SEL("navigationController")), OBJC_SEL("showViewController:sender:"), popped,
         send<id>(top, OBJC_SEL("navigationController")));
    playHapticFeedback();
}

void setViewControllers(id self, SEL _cmd, id viewControllers) {
    // Settings empties the stack of a pane that is still on screen; keep what is shown.
    if (isEqualToString(appName, OBJC_STR("com.apple.Preferences")) &&
        send<NSUInteger>(viewControllers, OBJC_SEL("count")) == 0) {
        return;
    }
    previousSetViewControllers(self, _cmd, viewControllers);
}

}  // namespace wendlow
