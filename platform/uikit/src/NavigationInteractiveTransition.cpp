// The interaction controller of a navigation controller
// (`_UINavigationInteractiveTransition`), which turns a pan into the
// interactive pop, and the transition context it hands to the navigation
// controller when the pop finishes or is cancelled.
//
// The pan may be the navigation controller's own edge recognizer or any pan
// wired to `handleNavigationTransition:`; the transition follows whichever
// pan began it. Distances and velocities are measured in the navigation
// controller's view, in the back direction of the layout (to the right in
// left-to-right layouts, to the left in right-to-left ones).
#include <algorithm>

#include "CoreClasses.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UINavigationController.h"
#include "objc/define.h"

using objc::send;

// Storage of `_UINavigationInteractiveTransition`.
struct UINavigationInteractiveTransition : NSObject {
    UINavigationController* navigationController = nullptr;  // weak: it owns this object
    UIGestureRecognizer* driver = nullptr;                    // the pan that began the pop in flight
};

// Storage of `_UIViewControllerOneToOneTransitionContext`.
struct UITransitionContext : NSObject {
    objc::Strong<> fromViewController;
    objc::Strong<> toViewController;
    objc::Strong<> containerView;
    double percentComplete = 0;
    bool cancelled = false;
};

namespace {

using Transition = UINavigationInteractiveTransition;

double backDirection() { return uikit::layoutDirection() == 1 ? -1.0 : 1.0; }

bool popInFlight(UINavigationController* nav) { return nav && nav->poppingViewController; }

// How far the popped screen has gone, from 0 to 1 of the navigation
// controller's width, and its speed, in the back direction.
double backTranslation(id pan, id navView) {
    return send<CGPoint>(pan, "translationInView:", navView).x * backDirection();
}
double progressOf(id pan, UINavigationController* nav) {
    double width = uikit::bounds(nav->view).size.width;
    if (width <= 0) return 0;
    return std::clamp(backTranslation(pan, nav->view) / width, 0.0, 1.0);
}

// The screen below starts this much of the width back and slides into its
// place as the popped one leaves, as the phone's transition moves it.
constexpr double kUncoveredStart = 0.3;

void slideUncovered(UINavigationController* nav, double progress) {
    if (nav->children.empty()) return;
    UIViewController* below = nav->children.back().get();
    if (!below->view || below->view->superview != nav->view.get()) return;
    const CGRect area = uikit::bounds(nav->view);
    CGRect frame = below->view->frame;
    frame.origin.x = area.origin.x - kUncoveredStart * area.size.width * (1 - progress) * backDirection();
    send(below->view.get(), "setFrame:", frame);
}

void followFinger(id pan, UINavigationController* nav) {
    UIViewController* popped = nav->poppingViewController.get();
    if (!popped || !popped->view) return;
    CGRect frame = popped->view->frame;
    frame.origin.x = std::max(0.0, backTranslation(pan, nav->view)) * backDirection();
    send(popped->view.get(), "setFrame:", frame);
    slideUncovered(nav, progressOf(pan, nav));
}

id makeContext(UINavigationController* nav, double percent, bool cancelled) {
    id made = send<id>(objc::cls("_UIViewControllerOneToOneTransitionContext"), "new");
    auto* context = static_cast<UITransitionContext*>(made);
    context->fromViewController.reset(nav->poppingViewController);
    context->toViewController.reset(nav->children.empty() ? nullptr : nav->children.back().get());
    context->containerView.reset(nav->view);
    context->percentComplete = percent;
    context->cancelled = cancelled;
    return made;
}

void begin(Transition* self, id pan, UINavigationController* nav) {
    if (popInFlight(nav) || nav->children.size() <= 1) return;
    // The pop goes through a message, so that replacements of it see the
    // interactive pop like any other.
    nav->startingInteractivePop = true;
    try {
        send<id>(nav, "popViewControllerAnimated:", true);
    } catch (...) {
        nav->startingInteractivePop = false;
        throw;
    }
    nav->startingInteractivePop = false;
    if (!popInFlight(nav)) return;
    self->driver = static_cast<UIGestureRecognizer*>(pan);
    followFinger(pan, nav);
}

void end(Transition* self, id pan, UINavigationController* nav) {
    self->driver = nullptr;
    double progress = progressOf(pan, nav);
    double velocity = send<CGPoint>(pan, "velocityInView:", static_cast<id>(nav->view.get())).x * backDirection();
    bool finish = velocity >= 0 && (progress > uikit::kPopProgressThreshold || velocity > uikit::kPopVelocityThreshold);
    objc::Strong<> keepNav(nav);
    slideUncovered(nav, 1);  // back in its place, whichever way the pop ends
    objc::Strong<> context = objc::adopt(makeContext(nav, progress, !finish));
    if (finish) {
        send(nav, "_finishInteractiveTransition:transitionContext:", progress, context.get());
    } else {
        send(nav, "_cancelInteractiveTransition:transitionContext:", progress, context.get());
    }
}

void handleNavigationTransition(Transition* self, SEL, id pan) {
    UINavigationController* nav = self->navigationController;
    if (!nav || !pan) return;
    NSInteger state = send<NSInteger>(pan, "state");
    switch (state) {
    case uikit::GestureStateBegan:
        begin(self, pan, nav);
        break;
    case uikit::GestureStateChanged:
        if (popInFlight(nav) && self->driver == pan) followFinger(pan, nav);
        break;
    case uikit::GestureStateEnded:
    case uikit::GestureStateCancelled:
        if (popInFlight(nav) && self->driver == pan) end(self, pan, nav);
        break;
    default:
        break;
    }
}

// As the delegate of the navigation controller's own edge recognizer: a back
// swipe needs something to go back to.
bool gestureRecognizerShouldBegin(Transition* self, SEL, id) {
    UINavigationController* nav = self->navigationController;
    return nav && nav->children.size() > 1 && !popInFlight(nav);
}

id contextFrom(UITransitionContext* self, SEL) { return self->fromViewController; }
id contextTo(UITransitionContext* self, SEL) { return self->toViewController; }
id containerView(UITransitionContext* self, SEL) { return self->containerView; }
double percentComplete(UITransitionContext* self, SEL) { return self->percentComplete; }
bool isInteractive(UITransitionContext*, SEL) { return true; }
bool transitionWasCancelled(UITransitionContext* self, SEL) { return self->cancelled; }

}  // namespace

namespace uikit::detail {

id makeInteractionController(id navigationController) {
    id made = send<id>(objc::cls("_UINavigationInteractiveTransition"), "new");
    static_cast<Transition*>(made)->navigationController = static_cast<UINavigationController*>(navigationController);
    return made;
}

void detachInteractionController(id interactionController) {
    if (interactionController) static_cast<Transition*>(interactionController)->navigationController = nullptr;
}

void registerNavigationTransition() {
    objc::ClassBuilder<Transition>("_UINavigationInteractiveTransition", "NSObject")
        .method("handleNavigationTransition:", handleNavigationTransition)
        .method("gestureRecognizerShouldBegin:", gestureRecognizerShouldBegin)
        .registerClass();
    objc::ClassBuilder<UITransitionContext>("_UIViewControllerOneToOneTransitionContext", "NSObject")
        .method("fromViewController", contextFrom)
        .method("toViewController", contextTo)
        .method("containerView", containerView)
        .method("percentComplete", percentComplete)
        .method("isInteractive", isInteractive)
        .method("transitionWasCancelled", transitionWasCancelled)
        .registerClass();
}

}  // namespace uikit::detail
