// UIViewController: the lazily loaded view, appearance callbacks, the
// navigation item and containment.
#include <algorithm>

#include "CoreClasses.h"
#include "Foundation/NSCollections.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

using objc::send;

// Gives each controller a view that is built on first request, and links controllers into parent
// and child trees. Registration binds the functions below to selectors, and many steps go through
// messages so that subclass overrides take part. A controller owns its view and its children,
// while view->viewController and child->parent are plain back pointers. Whoever drops an owned
// object must therefore clear the back pointer first, but only if it still points here, since
// another controller may have taken the object over; the destructor does this for whatever is
// left.
UIViewController::~UIViewController() {
    if (view && view->viewController == this) view->viewController = nullptr;
    for (auto& child : children) {
        if (child->parent == this) child->parent = nullptr;
    }
}

namespace uikit {

// Reads the view field instead of sending "view", so asking about a controller that was not shown
// yet does not load its view. The cast is unchecked: the argument must be nil or a
// UIViewController.
bool isOnScreen(id viewController) {
    auto* vc = static_cast<UIViewController*>(viewController);
    return vc && vc->view && windowOf(vc->view);
}

namespace detail {

// Containers pass appearance on to the child they show, whether or not a
// subclass's own appearance method calls super.
void sendAppearance(id viewController, const char* selector, bool animated) {
    if (!viewController) return;
    // The callback may drop the last outside reference, and the children are still read after it.
    objc::Strong<> keep(viewController);
    send(viewController, selector, animated);
    auto* vc = static_cast<UIViewController*>(viewController);
    // The children are read after the send, so a stack changed by the callback is seen in its new
    // form. With a navigation controller holding A and B, the order is navigation controller, then
    // B; A hears nothing. If B is a navigation controller too, the recursion goes on to its last
    // child.
    if (isKindOf(viewController, "UINavigationController") && !vc->children.empty()) {
        sendAppearance(vc->children.back(), selector, animated);
    }
}

}  // namespace detail
}  // namespace uikit

namespace {

// Handed to sendSuper so that the lookup starts above UIViewController even when self is a
// subclass instance. Taking the class from self would lead such an instance back into the same
// function.
Class gControllerClass = nullptr;

UIViewController* asController(id object) { return static_cast<UIViewController*>(object); }

id init(UIViewController* self, SEL) { return objc::sendSuper<id>(self, gControllerClass, "init"); }

void adoptView(UIViewController* self, id view) {
    // This has to come before the reset, which may release the old view for good. A view that
    // another controller has adopted since keeps its newer back pointer.
    if (self->view && self->view->viewController == self) self->view->viewController = nullptr;
    self->view.reset(static_cast<UIView*>(view));
    if (self->view) self->view->viewController = self;
}

// Loading goes through messages, so subclasses' loadView and viewDidLoad (and
// replacements of them) run.
id view(UIViewController* self, SEL) {
    if (!self->view) {
        send(self, "loadView");
        // A subclass's loadView may return without setting a view; a plain screen-sized one then
        // stands in, so viewDidLoad can count on having a view.
        if (!self->view) {
            objc::Strong<> plain = objc::adopt(send<id>(objc::cls("UIView"), "alloc"));
            adoptView(self, send<id>(plain, "initWithFrame:", uikit::screenBounds()));
        }
        // Sent once the field is set, so a viewDidLoad that asks for the view gets it back at
        // once. Inside loadView the field is still null, and asking for the view there would start
        // loading again.
        send(self, "viewDidLoad");
    }
    return self->view;
}
void loadView(UIViewController* self, SEL) {
    id made = send<id>(send<id>(objc::cls("UIView"), "alloc"), "initWithFrame:", uikit::screenBounds());
    adoptView(self, made);
    // adoptView has taken its own reference, so the one from alloc is given back.
    objc_release(made);
}
// Nil is accepted and unloads the view: the next "view" message runs loadView and viewDidLoad
// again. An object of another kind is ignored, because adoptView casts without checking.
void setView(UIViewController* self, SEL, id view) {
    if (!view || uikit::isKindOf(view, "UIView")) adoptView(self, view);
}
bool isViewLoaded(UIViewController* self, SEL) { return self->view; }
id viewIfLoaded(UIViewController* self, SEL) { return self->view; }
// The returned view is dropped; the message is sent for the loading it sets off.
void loadViewIfNeeded(UIViewController* self, SEL) { send<id>(self, "view"); }

// Empty defaults let the framework send these callbacks to a controller that does not override
// them, and let an override call super.
void nothing(UIViewController*, SEL) {}
void nothingAnimated(UIViewController*, SEL, bool) {}

id title(UIViewController* self, SEL) { return self->title; }
void setTitle(UIViewController* self, SEL, id title) {
    self->title.reset(title);
    // An item that does not exist yet is not created for the title; navigationItem copies the
    // title when it makes one. Either order of calls leaves the item with the controller's title.
    if (self->navigationItem) send(self->navigationItem, "setTitle:", title);
}
id navigationItem(UIViewController* self, SEL) {
    if (!self->navigationItem) {
        self->navigationItem = objc::adopt(send<id>(objc::cls("UINavigationItem"), "new"));
        if (self->title) send(self->navigationItem, "setTitle:", self->title.get());
    }
    return self->navigationItem;
}

id navigationController(UIViewController* self, SEL) {
    // The search starts at the parent, so a navigation controller asked for its own gets the next
    // one further out, or nil at the top.
    for (UIViewController* p = self->parent; p; p = p->parent) {
        if (uikit::isKindOf(p, "UINavigationController")) return p;
    }
    return nil;
}
id parentViewController(UIViewController* self, SEL) { return self->parent; }
id childViewControllers(UIViewController* self, SEL) {
    std::vector<id> list;
    for (auto& c : self->children) list.push_back(c.get());
    return ns::array(list);
}

// Breaks both directions of the link but sends no containment messages; those are up to the
// callers.
void detachFromParent(UIViewController* child) {
    UIViewController* parent = child->parent;
    if (!parent) return;
    child->parent = nullptr;
    auto& list = parent->children;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == child; });
    if (it != list.end()) {
        // The reference is moved out before the erase and then autoreleased, not released. A child
        // held only by its parent thus stays alive until the pool drains, and callers can go on
        // using their plain pointer.
        objc::Strong<UIViewController> keep = std::move(*it);
        list.erase(it);
        objc_autorelease(keep.release());
    }
}

void addChildViewController(UIViewController* self, SEL, id child) {
    // Adding a controller to itself or to the parent it already has changes nothing and sends
    // nothing.
    if (!uikit::isKindOf(child, "UIViewController") || child == self || asController(child)->parent == self) return;
    objc::Strong<UIViewController> keep(asController(child));
    // Sent while the child still has its former parent. The old link is then cut before the new
    // one is made, so the child is not listed under two parents.
    send(child, "willMoveToParentViewController:", static_cast<id>(self));
    detachFromParent(keep.get());
    self->children.push_back(keep);
    keep->parent = self;
}
void removeFromParentViewController(UIViewController* self, SEL) {
    if (!self->parent) return;
    objc::Strong<UIViewController> keep(self);
    detachFromParent(self);
    // Sent after the detach, so parentViewController already answers nil inside the callback.
    send(self, "didMoveToParentViewController:", nil);
}
void movedToParent(UIViewController*, SEL, id) {}

// A plain controller shows another by asking the navigation controller it is
// in; outside of one there is nowhere to show it (no modal presentation here).
void showViewController(UIViewController* self, SEL, id controller, id sender) {
    id nav = send<id>(self, "navigationController");
    if (nav) send(nav, "showViewController:sender:", controller, sender);
}

}  // namespace

namespace uikit::detail {

// Lets other source files reach the function above, which is private to this one. The child must
// not be nil.
void detachControllerFromParent(id child) { ::detachFromParent(asController(child)); }

// A bound function takes self, the selector, and then one argument per colon in the selector;
// senders rely on this match.
void registerViewController() {
    gControllerClass = objc::ClassBuilder<UIViewController>("UIViewController", "UIResponder")
                           .method("init", init)
                           .method("view", view)
                           .method("setView:", setView)
                           .method("loadView", loadView)
                           .method("isViewLoaded", isViewLoaded)
                           .method("viewIfLoaded", viewIfLoaded)
                           .method("loadViewIfNeeded", loadViewIfNeeded)
                           .method("viewDidLoad", nothing)
                           .method("viewWillLayoutSubviews", nothing)
                           .method("viewDidLayoutSubviews", nothing)
                           .method("viewWillAppear:", nothingAnimated)
                           .method("viewDidAppear:", nothingAnimated)
                           .method("viewWillDisappear:", nothingAnimated)
                           .method("viewDidDisappear:", nothingAnimated)
                           .method("title", title)
                           .method("setTitle:", setTitle)
                           .method("navigationItem", navigationItem)
                           .method("navigationController", navigationController)
                           .method("parentViewController", parentViewController)
                           .method("childViewControllers", childViewControllers)
                           .method("addChildViewController:", addChildViewController)
                           .method("removeFromParentViewController", removeFromParentViewController)
                           .method("willMoveToParentViewController:", movedToParent)
                           .method("didMoveToParentViewController:", movedToParent)
                           .method("showViewController:sender:", showViewController)
                           .registerClass();
}

}  // namespace uikit::detail
