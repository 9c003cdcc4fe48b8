// Driving touches from C++: what the device's input and the tests use in place
// of a finger. Times are virtual seconds chosen by the caller, so velocities
// (and so every decision that depends on them) are deterministic. Points are
// in window coordinates. One finger: a touchDown while a touch is down ends
// the previous one first, as cancelled.
//
// What a touch sequence does:
// - touchDown hit-tests the window (`hitTest:withEvent:`), resets the
//   recognizers of the hit view and its ancestors and hands them the touch
//   (`touchesBegan:withEvent:` ... on each, the touches being an NSArray with
//   the one UITouch, the event nil); see UIGestureRecognizer.h for the order
//   and the arbitration.
// - touchUp ends it. When no recognizer began and the finger moved less than
//   kTapSlop points, it is a tap: the nearest view from the hit view upward
//   that responds to `_handleTap:` gets it with the UITouch, else the nearest
//   that responds to `_handleTap` (no argument). Controls, cells and the like
//   implement one of these hooks to act on taps (`sendActionsForControlEvents:`
//   or their own selection).
#pragma once

#include "UIKit/CoreGraphics.h"
#include "UIKit/StandInExport.h"
#include "objc/runtime.h"

namespace uikit UIKIT_STANDIN_EXPORT {

inline constexpr double kTapSlop = 10;

// Starts a touch; answers the view it hit (nil when it hit nothing).
id touchDown(id window, CGPoint point, double time);
void touchMove(id window, CGPoint point, double time);
void touchUp(id window, CGPoint point, double time);
void touchCancel(id window, double time);

// A straight drag: down at `from`, `steps` evenly spaced moves (at least 1),
// up at `to`, over `duration` seconds starting at `startTime` (or, when
// negative, one second after the last touch event the driver delivered).
void drag(id window, CGPoint from, CGPoint to, double duration, int steps = 10, double startTime = -1);
// A tap: down and up at one point.
void tap(id window, CGPoint point, double startTime = -1);

// Whether a touch is down, and the last time the driver delivered.
bool touchIsDown();
double lastTouchTime();

}  // namespace uikit
