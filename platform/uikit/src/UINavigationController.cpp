// UINavigationController: the stack, its appearance callbacks, the layout of
// the top view controller below the bar, and the two ends of an interactive
// pop (finish and cancel). The interaction controller that drives the pop from
// a pan lives in NavigationInteractiveTransition.cpp.
#include <algorithm>

#include "CoreClasses.h"
#include "Foundation/NSCollections.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

using objc::send;
using uikit::detail::sendAppearance;

namespace {

Class gNavigationClass = nullptr;

using Stack = std::vector<objc::Strong<UIViewController>>;

UINavigationController* asNav(id object) { return static_cast<UINavigationController*>(object); }
UIViewController* asController(id object) { return static_cast<UIViewController*>(object); }

bool navOnScreen(UINavigationController* nav) { return uikit::isOnScreen(nav); }

UIViewController* topOf(const Stack& stack) { return stack.empty() ? nullptr : stack.back().get(); }

bool contains(const Stack& stack, UIViewController* vc) {
    return std::any_of(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == vc; });
}

// Replaces the stack. Controllers that leave it lose their parent and their
// view leaves the navigation controller's view; new ones get the navigation
// controller as parent. The top's appearance callbacks are sent while the
// navigation controller is on screen. The pop that starts an interactive
// transition keeps the popped controller (and its view, which follows the
// finger) and leaves its "did" callbacks to the end of the transition.
void changeStack(UINavigationController* nav, Stack next, bool animated) {
    objc::Strong<UINavigationController> keepNav(nav);
    Stack previous = nav->children;  // keeps everything alive until the callbacks are done
    UIViewController* oldTop = topOf(previous);
    UIViewController* newTop = topOf(next);
    bool interactivePop = nav->startingInteractivePop && !nav->poppingViewController && oldTop &&
                          !contains(next, oldTop) && next.size() + 1 == previous.size();
    bool appear = navOnScreen(nav) && oldTop != newTop;

    if (appear) {
        sendAppearance(oldTop, "viewWillDisappear:", animated);
        sendAppearance(newTop, "viewWillAppear:", animated);
    }
    for (auto& vc : previous) {
        if (contains(next, vc.get())) continue;
        if (vc->parent == nav) vc->parent = nullptr;
        bool keepsView = interactivePop && vc.get() == oldTop;
        if (!keepsView && nav->view && vc->view && vc->view->superview == nav->view.get()) {
            send(vc->view.get(), "removeFromSuperview");
        }
    }
    for (auto& vc : next) {
        if (vc->parent && vc->parent != nav) uikit::detail::detachControllerFromParent(vc.get());
        vc->parent = nav;
    }
    nav->children = std::move(next);
    if (interactivePop) {
        nav->poppingViewController.reset(oldTop);
        nav->interactiveTransition = true;
    }

    send(nav, "_layoutTopViewController");

    if (appear && !interactivePop) {
        sendAppearance(oldTop, "viewDidDisappear:", animated);
        sendAppearance(newTop, "viewDidAppear:", animated);
    }
}

// As UIKit does, a stack that names one controller twice is refused with an
// exception rather than quietly shortened. (Objects that are no view
// controllers are still left out.)
Stack stackFromArray(id array) {
    Stack stack;
    for (id item : ns::items(array)) {
        auto* vc = asController(item);
        if (!uikit::isKindOf(item, "UIViewController")) continue;
        if (contains(stack, vc)) {
            throw objc::Exception("NSInvalidArgumentException",
                                  "All view controllers in a navigation controller must be distinct");
        }
        stack.emplace_back(vc);
    }
    return stack;
}

// ---- creation ----

id init(UINavigationController* self, SEL) {
    id me = objc::sendSuper<id>(self, gNavigationClass, "init");
    if (!me) return me;
    auto* nav = asNav(me);
    id bar = send<id>(send<id>(objc::cls("UINavigationBar"), "alloc"), "initWithFrame:",
                      CGRectMake(0, 0, uikit::kScreenWidth, uikit::kNavigationBarHeight));
    nav->navigationBar = objc::adopt(bar);
    nav->interactionController = objc::adopt(uikit::detail::makeInteractionController(me));
    // The leading edge of this launch's layout.
    id edge = send<id>(objc::cls("UIScreenEdgePanGestureRecognizer"), "alloc");
    edge = send<id>(edge, "initWithTarget:action:", nav->interactionController.get(),
                    objc::sel("handleNavigationTransition:"));
    nav->interactivePopGestureRecognizer = objc::adopt(edge);
    send(edge, "setEdges:", NSUInteger(uikit::layoutDirection() == 1 ? uikit::RectEdgeRight : uikit::RectEdgeLeft));
    send(edge, "setDelegate:", nav->interactionController.get());
    return me;
}

// Whoever still holds the interaction controller (a recognizer's target is
// not owned) must not reach a navigation controller that is gone.
void dealloc(UINavigationController* self, SEL) {
    uikit::detail::detachInteractionController(self->interactionController);
    objc::sendSuper(self, gNavigationClass, "dealloc");
}

id initWithRootViewController(UINavigationController* self, SEL, id root) {
    id me = send<id>(self, "init");
    if (me && root) send(me, "pushViewController:animated:", root, false);
    return me;
}

// The navigation controller's own view carries the bar and the back recognizer.
void loadView(UINavigationController* self, SEL) {
    objc::sendSuper(self, gNavigationClass, "loadView");
    id view = self->view;
    send(view, "addSubview:", self->navigationBar.get());
    send(view, "addGestureRecognizer:", self->interactivePopGestureRecognizer.get());
}

// ---- the stack ----

id viewControllers(UINavigationController* self, SEL) {
    std::vector<id> list;
    for (auto& vc : self->children) list.push_back(vc.get());
    return ns::array(list);
}
void setViewControllersAnimated(UINavigationController* self, SEL, id array, bool animated) {
    changeStack(self, stackFromArray(array), animated);
}
// As on the phone, the plain setter is the animated one without animation.
void setViewControllers(UINavigationController* self, SEL, id array) {
    send(self, "setViewControllers:animated:", array, false);
}

void pushViewController(UINavigationController* self, SEL, id controller, bool animated) {
    if (!uikit::isKindOf(controller, "UIViewController")) return;
    if (contains(self->children, asController(controller))) {
        throw objc::Exception("NSInvalidArgumentException",
                              "Pushing the same view controller instance more than once is not supported");
    }
    Stack next = self->children;
    next.emplace_back(asController(controller));
    changeStack(self, std::move(next), animated);
}

id popViewController(UINavigationController* self, SEL, bool animated) {
    if (self->children.size() <= 1) return nil;
    objc::Strong<UIViewController> popped = self->children.back();
    Stack next(self->children.begin(), self->children.end() - 1);
    changeStack(self, std::move(next), animated);
    return objc_autorelease(popped.release());
}

id popToViewController(UINavigationController* self, SEL, id controller, bool animated) {
    auto& stack = self->children;
    auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == stack.end() || it + 1 == stack.end()) return nil;
    std::vector<id> popped;
    for (auto p = it + 1; p != stack.end(); ++p) popped.push_back(p->get());
    id result = ns::array(popped);  // retains them until the caller's pool drains
    changeStack(self, Stack(stack.begin(), it + 1), animated);
    return result;
}
id popToRoot(UINavigationController* self, SEL, bool animated) {
    if (self->children.empty()) return nil;
    return popToViewController(self, nullptr, self->children.front().get(), animated);
}

id topViewController(UINavigationController* self, SEL) { return topOf(self->children); }
id visibleViewController(UINavigationController* self, SEL) { return topOf(self->children); }
void showViewController(UINavigationController* self, SEL, id controller, id) {
    send(self, "pushViewController:animated:", controller, true);
}

id navigationBar(UINavigationController* self, SEL) { return self->navigationBar; }
id interactivePopGestureRecognizer(UINavigationController* self, SEL) {
    return self->interactivePopGestureRecognizer;
}
id cachedInteractionController(UINavigationController* self, SEL) { return self->interactionController; }

// ---- layout ----

bool barShown(UINavigationController* nav) {
    return nav->navigationBar && !static_cast<UIView*>(nav->navigationBar.get())->hidden;
}
// The part of the status bar that covers the navigation controller's view:
// all of it for a view at the top of the screen, none for one further down
// (a navigation controller shown below another one's bar).
double statusBarCover(UINavigationController* nav) {
    UIView* navView = nav->view.get();
    if (!navView || !uikit::windowOf(navView)) return 0;
    double top = uikit::convertPoint(navView, CGPointZero, nil).y;
    return std::max(0.0, uikit::detail::kStatusBarHeight - top);
}

// Where the content starts: below the bar, which sits below the status bar.
double contentTop(UINavigationController* nav) {
    return barShown(nav) ? statusBarCover(nav) + uikit::kNavigationBarHeight : 0;
}

bool isNavigationBarHidden(UINavigationController* self, SEL) { return !barShown(self); }
void setNavigationBarHidden(UINavigationController* self, SEL, bool hidden) {
    send(self->navigationBar.get(), "setHidden:", hidden);
    send(self, "_layoutTopViewController");
}
void setNavigationBarHiddenAnimated(UINavigationController* self, SEL, bool hidden, bool) {
    send(self, "setNavigationBarHidden:", hidden);
}

// The top view fills the navigation controller's view below the bar (all of
// it while the bar is hidden), and the bar shows its navigation item. It is
// loaded here only while the navigation controller is in a window; views of
// controllers further down the stack leave (the one being popped
// interactively stays, it is still on screen).
void layoutTopViewController(UINavigationController* self, SEL) {
    UIViewController* top = topOf(self->children);
    UIView* navView = self->view.get();
    // An empty stack shows no item in the bar.
    if (!top && self->navigationBar) uikit::detail::showNavigationItem(self->navigationBar.get(), nil);
    if (!top || !navView) return;
    if (!top->view) {
        if (!uikit::windowOf(navView)) return;
        send<id>(top, "view");
        if (!top->view) return;
    }
    UIView* topView = top->view.get();
    bool arrived = topView->superview != navView;
    if (arrived) send(navView, "insertSubview:atIndex:", static_cast<id>(topView), NSInteger(0));
    CGRect area = uikit::bounds(navView);
    double below = contentTop(self);
    send(topView, "setFrame:",
         CGRectMake(area.origin.x, area.origin.y + below, area.size.width, std::max(0.0, area.size.height - below)));
    if (self->navigationBar) {
        uikit::detail::showNavigationItem(self->navigationBar.get(), send<id>(static_cast<id>(top), "navigationItem"));
    }
    for (auto& vc : Stack(self->children)) {
        if (vc.get() == top || !vc->view || vc->view->superview != navView) continue;
        send(vc->view.get(), "removeFromSuperview");
    }
    // A screen that just arrived is laid out at once, so that containers in
    // it (a navigation controller pushed onto this one) show their own top.
    if (arrived && uikit::windowOf(navView)) send(topView, "layoutIfNeeded");
}

void viewDidLayoutSubviews(UINavigationController* self, SEL) {
    if (self->navigationBar && self->view) {
        CGRect area = uikit::bounds(self->view);
        send(self->navigationBar.get(), "setFrame:",
             CGRectMake(area.origin.x, area.origin.y + statusBarCover(self), area.size.width,
                        uikit::kNavigationBarHeight));
    }
}

// ---- the ends of an interactive pop ----

// The pop stands: the popped screen leaves for good.
void finishInteractiveTransition(UINavigationController* self, SEL, double, id) {
    objc::Strong<UIViewController> popped = std::move(self->poppingViewController);
    self->interactiveTransition = false;
    if (!popped) return;
    if (popped->view && popped->view->superview == self->view.get()) send(popped->view.get(), "removeFromSuperview");
    if (navOnScreen(self)) {
        sendAppearance(popped, "viewDidDisappear:", true);
        sendAppearance(topOf(self->children), "viewDidAppear:", true);
    }
}

// The pop is undone: the popped controller goes back on top, without another
// pop or push message, and its view returns to its place.
void cancelInteractiveTransition(UINavigationController* self, SEL, double, id) {
    objc::Strong<UIViewController> popped = std::move(self->poppingViewController);
    self->interactiveTransition = false;
    if (!popped) return;
    objc::Strong<UIViewController> uncovered(topOf(self->children));
    bool appear = navOnScreen(self);
    if (appear) {
        sendAppearance(uncovered, "viewWillDisappear:", true);
        sendAppearance(popped, "viewWillAppear:", true);
    }
    if (popped->parent && popped->parent != self) uikit::detail::detachControllerFromParent(popped);
    if (!contains(self->children, popped)) self->children.push_back(popped);
    popped->parent = self;
    send(self, "_layoutTopViewController");
    if (appear) {
        sendAppearance(uncovered, "viewDidDisappear:", true);
        sendAppearance(popped, "viewDidAppear:", true);
    }
}

}  // namespace

namespace uikit::detail {
void registerNavigationController() {
    gNavigationClass =
        objc::ClassBuilder<UINavigationController>("UINavigationController", "UIViewController")
            .method("init", init)
            .method("initWithRootViewController:", initWithRootViewController)
            .method("dealloc", dealloc)
            .method("loadView", loadView)
            .method("viewControllers", viewControllers)
            .method("setViewControllers:", setViewControllers)
            .method("setViewControllers:animated:", setViewControllersAnimated)
            .method("pushViewController:animated:", pushViewController)
            .method("popViewControllerAnimated:", popViewController)
            .method("popToViewController:animated:", popToViewController)
            .method("popToRootViewControllerAnimated:", popToRoot)
            .method("topViewController", topViewController)
            .method("visibleViewController", visibleViewController)
            .method("showViewController:sender:", showViewController)
            .method("navigationBar", navigationBar)
            .method("isNavigationBarHidden", isNavigationBarHidden)
            .method("setNavigationBarHidden:", setNavigationBarHidden)
            .method("setNavigationBarHidden:animated:", setNavigationBarHiddenAnimated)
            .method("interactivePopGestureRecognizer", interactivePopGestureRecognizer)
            .method("_cachedInteractionController", cachedInteractionController)
            .method("_layoutTopViewController", layoutTopViewController)
            .method("viewDidLayoutSubviews", viewDidLayoutSubviews)
            .method("_finishInteractiveTransition:transitionContext:", finishInteractiveTransition)
            .method("_cancelInteractiveTransition:transitionContext:", cancelInteractiveTransition)
            .registerClass();
}
}  // namespace uikit::detail
