// The gesture recognizer family: targets and states (UIGestureRecognizer),
// dragging with translation and velocity (UIPanGestureRecognizer), and drags
// that must start at an edge of the screen (UIScreenEdgePanGestureRecognizer).
// The touch driver (TouchDriver.cpp) hands them touches and arbitrates
// between them; each decides for itself when it could begin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CoreClasses.h"
#include "Foundation/NSCollections.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

using objc::send;

namespace {

// Keeps the state, location and targets of gesture recognizers and sends their actions.
// `deliverTouch` sends each touch as a touches message: the base handlers store its location and
// time, the pan adds samples and a translation anchor, and the edge pan fails a touch that starts
// too far from its edges. A pan does not begin by itself; `deliverTouch` returns true once it has
// moved far enough and leaves the Began state to its caller. Reported state changes pass through
// `setRecognizerState`, which runs the actions before it returns.
Class gRecognizerClass = nullptr;
// Super sends name the class that defines the running method, not the object's own class. For an
// edge pan inside `panTouchesBegan`, the object's class would lead back to `panTouchesBegan`
// without end.
Class gPanClass = nullptr;
Class gEdgeClass = nullptr;

// Bounds the memory of a long drag; velocity needs only the newest few samples.
constexpr std::size_t kKeptSamples = 16;

UIGestureRecognizer* asRecognizer(id object) { return static_cast<UIGestureRecognizer*>(object); }
UIPanGestureRecognizer* asPan(id object) { return static_cast<UIPanGestureRecognizer*>(object); }

// True while a gesture is under way, the only time when Changed, Ended by a pan, or Cancelled is
// set by the handlers here.
bool isActive(NSInteger state) { return state == uikit::GestureStateBegan || state == uikit::GestureStateChanged; }

// An action takes the recognizer, or nothing (`- (void)handle` is allowed on the phone too).
void sendAction(id target, SEL action, id recognizer) {
    Method m = class_getInstanceMethod(object_getClass(target), action);
    if (!m) {
        send(target, action, recognizer);  // fails as an unrecognised selector
        return;
    }
    char buffer[64];
    std::string_view types = objc::normalizedEncoding(method_getTypeEncoding(m), buffer, sizeof buffer);
    // An encoding such as "v@:" ends with the receiver and the selector, so the method takes no
    // argument. "v@:@" ends in ":@" and gets the recognizer. Three characters are the least that a
    // return type and these two need.
    if (types.size() >= 3 && types.substr(types.size() - 2) == "@:") {
        send(target, action);
    } else {
        send(target, action, recognizer);
    }
}

// The single touch of an NSArray of touches, as the driver delivers them.
UITouch* touchOf(id touches) {
    // A bare touch is accepted as well as an array. An object of another class gives null, which
    // `noteTouch` treats as nothing to store.
    id first = ns::isArray(touches) ? ns::at(touches, 0) : touches;
    return uikit::isKindOf(first, "UITouch") ? static_cast<UITouch*>(first) : nullptr;
}

// ---- UIGestureRecognizer ----

id initWithTargetAction(UIGestureRecognizer* self, SEL, id target, SEL action) {
    id me = send<id>(self, "init");
    // Without both a target and an action the recognizer is still made, only with no target.
    if (me && target && action) asRecognizer(me)->targets.push_back({target, action});
    return me;
}
void addTarget(UIGestureRecognizer* self, SEL, id target, SEL action) {
    // A nil target is ignored; unlike in UIControl, it does not stand for the responder chain.
    if (target && action) self->targets.push_back({target, action});
}
void removeTarget(UIGestureRecognizer* self, SEL, id target, SEL action) {
    auto& list = self->targets;
    // Nil and null are wildcards here too, so passing both clears the list.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& t) {
                                  return (!target || t.target == target) && (!action || t.action == action);
                              }),
               list.end());
}
NSInteger state(UIGestureRecognizer* self, SEL) { return self->state; }
// Goes through the shared function, so setting the property to Began also runs the actions.
void setState(UIGestureRecognizer* self, SEL, NSInteger state) { uikit::detail::setRecognizerState(self, state); }
id view(UIGestureRecognizer* self, SEL) { return self->view; }
id delegate(UIGestureRecognizer* self, SEL) { return self->delegate.get(); }
void setDelegate(UIGestureRecognizer* self, SEL, id delegate) { self->delegate.reset(delegate); }
bool isEnabled(UIGestureRecognizer* self, SEL) { return self->enabled; }
void setEnabled(UIGestureRecognizer* self, SEL, bool enabled) {
    self->enabled = enabled;
    // The flag is already off when the cancel action runs, so the action sees a disabled
    // recognizer. Outside an active gesture nothing is sent.
    if (!enabled && isActive(self->state)) uikit::detail::setRecognizerState(self, uikit::GestureStateCancelled);
}
CGPoint locationInView(UIGestureRecognizer* self, SEL, id view) {
    // Converted on each read from the stored point, so the answer follows a view that has moved
    // since the touch.
    return uikit::convertPoint(nil, self->location, view);
}
// Touches are handled one at a time: the count is 0 in the Ended state and 1 in every other.
NSUInteger numberOfTouches(UIGestureRecognizer* self, SEL) { return self->state == uikit::GestureStateEnded ? 0 : 1; }

void noteTouch(UIGestureRecognizer* self, id touches) {
    if (UITouch* touch = touchOf(touches)) {
        self->location = touch->location;
        self->timestamp = touch->timestamp;
    }
}
void baseTouchesBegan(UIGestureRecognizer* self, SEL, id touches, id) { noteTouch(self, touches); }
void baseTouchesMoved(UIGestureRecognizer* self, SEL, id touches, id) { noteTouch(self, touches); }
void baseTouchesEnded(UIGestureRecognizer* self, SEL, id touches, id) {
    noteTouch(self, touches);
    // A touch that lifts before anything began was not this gesture. Failed is not reported, so
    // targets hear nothing.
    if (self->state == uikit::GestureStatePossible) uikit::detail::setRecognizerState(self, uikit::GestureStateFailed);
}
void baseTouchesCancelled(UIGestureRecognizer* self, SEL, id touches, id) {
    noteTouch(self, touches);
    // Targets that saw the gesture begin must hear that it was cancelled; one still at Possible
    // fails silently, and other states stay as they are.
    if (isActive(self->state)) {
        uikit::detail::setRecognizerState(self, uikit::GestureStateCancelled);
    } else if (self->state == uikit::GestureStatePossible) {
        uikit::detail::setRecognizerState(self, uikit::GestureStateFailed);
    }
}
void baseReset(UIGestureRecognizer* self, SEL) { self->state = uikit::GestureStatePossible; }

// ---- UIPanGestureRecognizer ----

void addSample(UIPanGestureRecognizer* self) {
    // Reads the location and time that `noteTouch` has just stored, so it must run after the touch
    // is noted.
    self->samples.push_back({self->location, self->timestamp});
    if (self->samples.size() > kKeptSamples) self->samples.erase(self->samples.begin());
}

void panTouchesBegan(UIPanGestureRecognizer* self, SEL, id touches, id event) {
    // Super goes first because it stores the new location; taken earlier, the start and the anchor
    // would be the last point of the previous drag.
    objc::sendSuper(self, gPanClass, "touchesBegan:withEvent:", touches, event);
    self->startLocation = self->location;
    self->translationAnchor = self->location;
    self->samples.clear();
    addSample(self);
}
void panTouchesMoved(UIPanGestureRecognizer* self, SEL, id touches, id event) {
    objc::sendSuper(self, gPanClass, "touchesMoved:withEvent:", touches, event);
    // The sample is added before the state changes, so that an action asking for the velocity sees
    // this move.
    addSample(self);
    // Before the pan has begun, moves only collect samples.
    if (isActive(self->state)) uikit::detail::setRecognizerState(self, uikit::GestureStateChanged);
}
void panTouchesEnded(UIPanGestureRecognizer* self, SEL, id touches, id event) {
    noteTouch(self, touches);
    // The lift counts as a sample too and is in place before Ended is reported, since actions
    // often read the velocity at that point.
    addSample(self);
    if (isActive(self->state)) {
        uikit::detail::setRecognizerState(self, uikit::GestureStateEnded);
    } else {
        // Not under way: the base handler turns Possible into Failed.
        objc::sendSuper(self, gPanClass, "touchesEnded:withEvent:", touches, event);
    }
}
void panReset(UIPanGestureRecognizer* self, SEL) {
    objc::sendSuper(self, gPanClass, "reset");
    self->samples.clear();
}

CGPoint translationInView(UIPanGestureRecognizer* self, SEL, id) {
    // The view is not used; the result is the distance from the anchor in the space of the stored
    // location.
    return {self->location.x - self->translationAnchor.x, self->location.y - self->translationAnchor.y};
}
void setTranslation(UIPanGestureRecognizer* self, SEL, CGPoint translation, id) {
    // Moves the anchor so that the given value reads back. With the location at x 150, setting 0
    // puts the anchor at 150, and a move to 160 then reads 10. `startLocation` stays, so the begin
    // distance is not affected.
    self->translationAnchor = {self->location.x - translation.x, self->location.y - translation.y};
}
// From the newest sample and the newest one before it in time: a finger that
// stopped before lifting has no velocity, one lifted in motion keeps its last speed.
CGPoint velocityInView(UIPanGestureRecognizer* self, SEL, id) {
    if (self->samples.size() < 2) return CGPointZero;
    const UIPanSample& last = self->samples.back();
    // Samples with the same time as the newest are skipped, which also avoids dividing by zero.
    // With x 100 at 1.00 s, then 110 at 1.02 s twice, the second is passed over and the result is
    // 10 / 0.02 = 500 points per second.
    for (auto it = self->samples.rbegin() + 1; it != self->samples.rend(); ++it) {
        double dt = last.time - it->time;
        if (dt > 0) return {(last.point.x - it->point.x) / dt, (last.point.y - it->point.y) / dt};
    }
    return CGPointZero;
}

// ---- UIScreenEdgePanGestureRecognizer ----

NSUInteger edges(UIScreenEdgePanGestureRecognizer* self, SEL) { return self->edges; }
void setEdges(UIScreenEdgePanGestureRecognizer* self, SEL, NSUInteger edges) { self->edges = edges; }

// Measured against the screen the touch is on: the window of the
// recognizer's view, or the whole screen for a view outside any window.
bool startsAtEdge(UIScreenEdgePanGestureRecognizer* self) {
    id window = uikit::windowOf(self->view);
    CGRect screen = window ? static_cast<UIView*>(window)->frame : uikit::screenBounds();
    // Only the size is taken, so distances are measured from a corner at 0, 0 wherever the window
    // lies.
    CGRect area{{0, 0}, screen.size};
    CGPoint p = self->startLocation;
    double zone = uikit::kScreenEdgeZone;
    // One matching edge is enough. In an area 390 wide, a start at x 380 is 10 from the right edge
    // and passes if the zone is at least 10. With no edge set, each clause is false and the touch
    // fails.
    return ((self->edges & uikit::RectEdgeLeft) && p.x - CGRectGetMinX(area) <= zone) ||
           ((self->edges & uikit::RectEdgeRight) && CGRectGetMaxX(area) - p.x <= zone) ||
           ((self->edges & uikit::RectEdgeTop) && p.y - CGRectGetMinY(area) <= zone) ||
           ((self->edges & uikit::RectEdgeBottom) && CGRectGetMaxY(area) - p.y <= zone);
}

void edgeTouchesBegan(UIScreenEdgePanGestureRecognizer* self, SEL, id touches, id event) {
    // Must come first: the pan's handler sets the `startLocation` that the edge test reads.
    objc::sendSuper(self, gEdgeClass, "touchesBegan:withEvent:", touches, event);
    // Failing here is silent, and it keeps later moves from starting the pan, since `deliverTouch`
    // answers true only for a recognizer still at Possible.
    if (!startsAtEdge(self)) uikit::detail::setRecognizerState(self, uikit::GestureStateFailed);
}

}  // namespace

namespace uikit::detail {

void setRecognizerState(id recognizer, long newState) {
    auto* r = asRecognizer(recognizer);
    // Written before the actions run, so that they read the new state.
    r->state = newState;
    bool reports = newState == GestureStateBegan || newState == GestureStateChanged ||
                   newState == GestureStateEnded || newState == GestureStateCancelled;
    // Possible and Failed are stored without a message to the targets.
    if (!reports) return;
    // An action may release the recognizer, which is still passed to the targets that follow.
    objc::Strong<> keep(recognizer);
    auto targets = r->targets;  // an action may add or remove targets
    for (auto& t : targets) sendAction(t.target, t.action, recognizer);
}

// Sent as a message so that the pan's override also clears its samples.
void resetRecognizer(id recognizer) { send(recognizer, "reset"); }

bool deliverTouch(id recognizer, id touch, TouchPhase phase) {
    // Objects autoreleased while the touch is handled, by the actions too, go when this call
    // returns and do not pile up over a long drag.
    objc::AutoreleasePool pool;
    id touches = ns::array({touch});
    switch (phase) {
    case TouchPhase::Began: send(recognizer, "touchesBegan:withEvent:", touches, nil); break;
    case TouchPhase::Moved: send(recognizer, "touchesMoved:withEvent:", touches, nil); break;
    case TouchPhase::Ended: send(recognizer, "touchesEnded:withEvent:", touches, nil); break;
    case TouchPhase::Cancelled: send(recognizer, "touchesCancelled:withEvent:", touches, nil); break;
    }
    auto* r = asRecognizer(recognizer);
    // Checked after the handlers have run, as they may have changed the state. Only a pan still at
    // Possible can ask to begin, and only on a move.
    if (r->state != GestureStatePossible || phase != TouchPhase::Moved || !isKindOf(recognizer, "UIPanGestureRecognizer")) {
        return false;
    }
    auto* pan = asPan(recognizer);
    double dx = pan->location.x - pan->startLocation.x, dy = pan->location.y - pan->startLocation.y;
    // The straight distance from the start counts, in any direction: 6 across and 8 down make 10.
    return std::hypot(dx, dy) >= kPanBeginDistance;
}

void registerGestureRecognizers() {
    gRecognizerClass = objc::ClassBuilder<UIGestureRecognizer>("UIGestureRecognizer", "NSObject")
                           .method("initWithTarget:action:", initWithTargetAction)
                           .method("addTarget:action:", addTarget)
                           .method("removeTarget:action:", removeTarget)
                           .method("state", state)
                           .method("setState:", setState)
                           .method("view", view)
                           .method("delegate", delegate)
                           .method("setDelegate:", setDelegate)
                           .method("isEnabled", isEnabled)
                           .method("setEnabled:", setEnabled)
                           .method("locationInView:", locationInView)
                           .method("numberOfTouches", numberOfTouches)
                           .method("touchesBegan:withEvent:", baseTouchesBegan)
                           .method("touchesMoved:withEvent:", baseTouchesMoved)
                           .method("touchesEnded:withEvent:", baseTouchesEnded)
                           .method("touchesCancelled:withEvent:", baseTouchesCancelled)
                           .method("reset", baseReset)
                           .registerClass();
    // The pan has no handler of its own for cancelled touches; the base one cancels it and adds no
    // sample.
    gPanClass = objc::ClassBuilder<UIPanGestureRecognizer>("UIPanGestureRecognizer", "UIGestureRecognizer")
                    .method("touchesBegan:withEvent:", panTouchesBegan)
                    .method("touchesMoved:withEvent:", panTouchesMoved)
                    .method("touchesEnded:withEvent:", panTouchesEnded)
                    .method("reset", panReset)
                    .method("translationInView:", translationInView)
                    .method("setTranslation:inView:", setTranslation)
                    .method("velocityInView:", velocityInView)
                    .registerClass();
    // Only the start of a touch differs from a plain pan; moves, lifts and resets are inherited.
    gEdgeClass = objc::ClassBuilder<UIScreenEdgePanGestureRecognizer>("UIScreenEdgePanGestureRecognizer",
                                                                       "UIPanGestureRecognizer")
                     .method("edges", edges)
                     .method("setEdges:", setEdges)
                     .method("touchesBegan:withEvent:", edgeTouchesBegan)
                     .registerClass();
}

}  // namespace uikit::detail
