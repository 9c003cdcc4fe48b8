// Gesture recognizers: the base class with targets, state and delegate, the
// pan recognizer and the screen-edge pan recognizer.
//
// States (NSInteger): 0 possible, 1 began, 2 changed, 3 ended, 4 cancelled,
// 5 failed. The action is sent to every target, with the recognizer as its
// argument, when the state becomes began, changed, ended or cancelled (not
// for failed, as on the phone). A recognizer keeps its final state until the
// next touch sequence starts, then it is reset to possible.
//
// Touch delivery and arbitration (TouchDriver.h): a touch goes to the enabled
// recognizers of the view it hits and of that view's ancestors. They are
// offered the begin in this order: the hit view's recognizers first, then
// its superview's and so on up to the window; within one view, in the order
// they were added. A pan that has moved 10 points asks its delegate
// `gestureRecognizerShouldBegin:` (when the delegate responds; false makes it
// fail). When one begins, every other recognizer of the touch that has not
// ended fails, unless for that pair either delegate answers true to
// `gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:`
// (only delegates that respond are asked; the recognizer's own delegate first).
#pragma once

#include "../../include/UIKit/UIGestureRecognizer.h"  // the phone's surface

#include <vector>

#include "UIKit/CoreGraphics.h"
#include "UIKit/StandInExport.h"
#include "UIKit/WeakReference.h"
#include "objc/message.h"

struct UIView;

struct UIGestureRecognizer : NSObject {
    struct Target {
        id target;  // not owned, as on the phone: targets usually own the recognizer
        SEL action;
    };
    std::vector<Target> targets;
    NSInteger state = 0;
    UIView* view = nullptr;  // weak: the view owns its recognizers
    uikit::WeakReference delegate;  // zeroing weak, as on the phone
    bool enabled = true;
    CGPoint location{};      // of the current touch, in window coordinates
    double timestamp = 0;    // of the last touch event
};

// A touch sample for velocity: window coordinates and virtual seconds.
struct UIPanSample {
    CGPoint point;
    double time;
};

struct UIPanGestureRecognizer : UIGestureRecognizer {
    CGPoint startLocation{};       // window coordinates of the touch-down
    CGPoint translationAnchor{};   // translation = location - anchor
    std::vector<UIPanSample> samples;  // recent samples, oldest first
};

struct UIScreenEdgePanGestureRecognizer : UIPanGestureRecognizer {
    NSUInteger edges = 0;  // 1 top, 2 left, 4 bottom, 8 right
};

namespace uikit UIKIT_STANDIN_EXPORT {
enum GestureState : NSInteger {
    GestureStatePossible = 0,
    GestureStateBegan = 1,
    GestureStateChanged = 2,
    GestureStateEnded = 3,
    GestureStateCancelled = 4,
    GestureStateFailed = 5,
};
enum RectEdge : NSUInteger { RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8 };

// A pan begins once the touch has moved this far from where it went down.
inline constexpr double kPanBeginDistance = 10;
// An edge pan begins only for touches that went down this close to one of its edges.
inline constexpr double kScreenEdgeZone = 20;
}  // namespace uikit
