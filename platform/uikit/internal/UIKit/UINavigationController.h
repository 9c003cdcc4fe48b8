// UINavigationController: a stack of view controllers, the top one shown
// below a navigation bar, with an interactive pop driven by a pan.
//
// After every change of the stack, and at each layout pass of its view, the
// controller sends itself `_layoutTopViewController`, which puts the top
// controller's view into its own view, filling it below the bar. The top view
// is loaded there only while the navigation controller's view is in a window.
//
// Interactive pop: the private interaction controller (`_cachedInteractionController`,
// class `_UINavigationInteractiveTransition`) is the target of the
// controller's own leading-edge recognizer (`interactivePopGestureRecognizer`)
// with action `handleNavigationTransition:`, and any pan recognizer may be
// wired to it the same way. On began it sends `popViewControllerAnimated:`;
// on changed the popped screen follows the finger; on ended or cancelled it
// sends `_finishInteractiveTransition:transitionContext:` when the progress in
// the back direction is over 0.5 or the back velocity over 300 points/s (and
// the velocity does not point against the back direction), else
// `_cancelInteractiveTransition:transitionContext:`, which pushes the popped
// controller back without another pop. Right-to-left layouts mirror it all.
#pragma once

#include "UIKit/StandInExport.h"
#include "UIKit/UIViewController.h"

struct UINavigationController : UIViewController {
    objc::Strong<> navigationBar;
    objc::Strong<> interactivePopGestureRecognizer;
    objc::Strong<> interactionController;
    // The interactive pop in flight (`interactiveTransition`): the popped
    // controller, kept until the transition finishes or is cancelled.
    objc::Strong<UIViewController> poppingViewController;
    bool interactiveTransition = false;
    bool startingInteractivePop = false;  // while the pop that starts one is being sent
};

namespace uikit UIKIT_STANDIN_EXPORT {
// The interactive pop thresholds.
inline constexpr double kPopProgressThreshold = 0.5;
inline constexpr double kPopVelocityThreshold = 300;  // points per second
}  // namespace uikit
