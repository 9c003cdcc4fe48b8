// UIWindow: the root of a view hierarchy. It shows its root view controller's
// view filling it, and registers itself with the shared application.
#include "CoreClasses.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

using objc::send;

namespace {

// Keeps a window registered from its successful initialization until its dealloc, and swaps root
// controllers in a fixed order. The outgoing view is removed between its two disappearance
// callbacks. The incoming view is then loaded, sized, added and laid out before its appearance
// callbacks run.
Class gWindowClass = nullptr;

id initWithFrame(UIWindow* self, SEL, CGRect frame) {
    id me = objc::sendSuper<id>(self, gWindowClass, "initWithFrame:", frame);
    // Uses the object super returned, which may not be self; a failed initialization registers
    // nothing.
    if (me) uikit::detail::addWindow(me);
    return me;
}
// A window made without a frame covers the screen.
id init(UIWindow* self, SEL) { return send<id>(self, "initWithFrame:", uikit::screenBounds()); }

void dealloc(UIWindow* self, SEL) {
    // Done while the window is still whole, before super tears it down.
    uikit::detail::removeWindow(self);
    objc::sendSuper(self, gWindowClass, "dealloc");
}

id rootViewController(UIWindow* self, SEL) { return self->rootViewController; }

// The new root's view fills the window and comes on screen; the old one's
// view leaves it.
void setRootViewController(UIWindow* self, SEL, id controller) {
    if (controller == self->rootViewController.get()) return;
    if (controller && !uikit::isKindOf(controller, "UIViewController")) return;
    // Both are held because the callbacks below run foreign code, and replacing the field may
    // release the old controller.
    objc::Strong<> old = self->rootViewController;
    objc::Strong<> keep(controller);
    if (old) {
        // Reads the field, so a view that was not loaded is not loaded just to be removed.
        id oldView = static_cast<UIViewController*>(old.get())->view;
        if (oldView && static_cast<UIView*>(oldView)->superview == self) {
            uikit::detail::sendAppearance(old, "viewWillDisappear:", false);
            send(oldView, "removeFromSuperview");
            uikit::detail::sendAppearance(old, "viewDidDisappear:", false);
        }
    }
    // Stored before the new view is loaded, so its loading code already finds the new root in
    // place. With nil the window ends up without a root.
    self->rootViewController = keep;
    if (!controller) return;
    id view = send<id>(controller, "view");
    send(view, "setFrame:", uikit::bounds(self));
    send(self, "addSubview:", view);
    // Lets both appearance callbacks find the view in the window with its layout done.
    send(self, "layoutIfNeeded");
    uikit::detail::sendAppearance(controller, "viewWillAppear:", false);
    uikit::detail::sendAppearance(controller, "viewDidAppear:", false);
}

void makeKeyAndVisible(UIWindow* self, SEL) {
    self->hidden = false;
    uikit::detail::makeKeyWindow(self);
}
void makeKeyWindow(UIWindow* self, SEL) { uikit::detail::makeKeyWindow(self); }
bool isKeyWindow(UIWindow* self, SEL) { return send<id>(uikit::sharedApplication(), "keyWindow") == self; }

}  // namespace

namespace uikit::detail {
// The :: before makeKeyWindow picks this file's method over the function of that name in
// uikit::detail.
void registerWindow() {
    gWindowClass = objc::ClassBuilder<UIWindow>("UIWindow", "UIView")
                       .method("initWithFrame:", initWithFrame)
                       .method("init", init)
                       .method("dealloc", dealloc)
                       .method("rootViewController", rootViewController)
                       .method("setRootViewController:", setRootViewController)
                       .method("makeKeyAndVisible", makeKeyAndVisible)
                       .method("makeKeyWindow", ::makeKeyWindow)
                       .method("isKeyWindow", isKeyWindow)
                       .registerClass();
}
}  // namespace uikit::detail
