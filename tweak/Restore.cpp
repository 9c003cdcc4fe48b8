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
    if (isEqualToString(appName, WL_STR("com.apple.MobileSMS"))) return;

    NSInteger direction = send<NSInteger>(send<id>(objc::cls("UIApplication"), "sharedApplication"),
                                          "userInterfaceLayoutDirection");
    id recognizer = send<id>(send<id>(objc::cls("UIScreenEdgePanGestureRecognizer"), "alloc"),
                             "initWithTarget:action:", self, sel_registerName("rightToLeftPanGesture:"));
    send(self, "setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:", recognizer);
    objc_release(recognizer);  // the navigation controller's property keeps it
    send(send<id>(self, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer"), "setEdges:",
         direction == 1 ? kLeftEdge : kRightEdge);
    send(send<id>(self, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer"), "setDelegate:", self);
    send(send<id>(self, "view"), "addGestureRecognizer:",
         send<id>(self, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer"));
}

id popViewControllerAnimated(id self, SEL _cmd, bool animated) {
    id top = send<id>(self, "topViewController");
    id stack = send<id>(self, "viewControllers");
    NSInteger below = static_cast<NSInteger>(send<NSUInteger>(stack, "indexOfObject:", top)) - 1;
    if (below >= 0 && below < static_cast<NSInteger>(send<NSUInteger>(stack, "count"))) {
        send(send<id>(stack, "objectAtIndex:", static_cast<NSUInteger>(below)), "setWendlow_poppedViewController:",
             top);
    }
    return previousPopViewControllerAnimated(self, _cmd, animated);
}

void rightToLeftPanGesture(id self, SEL, id recognizer) {
    if (send<NSInteger>(recognizer, "state") != kStateBegan) return;
    id top = send<id>(self, "topViewController");
    id popped = send<id>(top, "wendlow_poppedViewController");
    if (!popped) return;
    if (send<bool>(popped, "isKindOfClass:", objc_getClass("UINavigationController")) &&
        send<NSUInteger>(send<id>(popped, "viewControllers"), "count") == 0) {
        return;
    }
    send(send<id>(top, "navigationController"), "showViewController:sender:", popped,
         send<id>(top, "navigationController"));
    playHapticFeedback();
}

void setViewControllers(id self, SEL _cmd, id viewControllers) {
    // Settings empties the stack of a pane that is still on screen; keep what is shown.
    if (isEqualToString(appName, WL_STR("com.apple.Preferences")) &&
        send<NSUInteger>(viewControllers, "count") == 0) {
        return;
    }
    previousSetViewControllers(self, _cmd, viewControllers);
}

}  // namespace wendlow
