// The touch pipeline: one finger, delivered to the recognizers of the view it
// went down in and of that view's ancestors, with the arbitration between
// them, and taps for views that take them.
#include <cmath>
#include <optional>

#include "CoreClasses.h"
#include "UIKit/TouchDriver.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

using objc::send;
using uikit::detail::TouchPhase;

namespace {

// Runs one touch at a time from finger down to finger up or cancel. Going down finds the hit view,
// collects the enabled recognizers from it up through its ancestors, and stores everything in
// gTouch. Each later event updates the shared touch object first and then goes through
// deliverToAll, where recognizers that ask to begin are arbitrated by tryBegin. Ending or
// cancelling empties gTouch before the last delivery, and a tap is considered only after that.
// Events that arrive with no touch open are ignored.
struct TouchSequence {
    objc::Strong<UIWindow> window;
    objc::Strong<UITouch> touch;
    objc::Strong<UIView> hitView;
    std::vector<objc::Strong<>> recognizers;  // in the order they are offered the begin
    CGPoint downLocation{};
    double farthest = 0;  // how far the finger got from where it went down
    bool anyBegan = false;
};

std::optional<TouchSequence> gTouch;
double gLastTime = 0;

UIGestureRecognizer* asRecognizer(id object) { return static_cast<UIGestureRecognizer*>(object); }

// A recognizer in one of these states gets no further events from this touch; deliverToAll skips
// it until the next touch down resets it.
bool isFinished(NSInteger state) {
    return state == uikit::GestureStateEnded || state == uikit::GestureStateCancelled || state == uikit::GestureStateFailed;
}

// Either delegate may let the pair run together; only delegates that answer are asked.
bool simultaneous(id a, id b) {
    SEL question = objc::sel("gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:");
    id da = asRecognizer(a)->delegate;
    if (objc::respondsTo(da, "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:") &&
        send<bool>(da, question, a, b)) {
        return true;
    }
    id db = asRecognizer(b)->delegate;
    return objc::respondsTo(db, "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:") &&
           send<bool>(db, question, b, a);
}

// Decides whether a candidate may start. A recognizer already running blocks it unless one of the
// two delegates accepts the pair, and the candidate's own delegate can still refuse. Either way a
// refused candidate is marked failed, so it stays out for the rest of the touch.
void tryBegin(TouchSequence& sequence, id candidate) {
    for (auto& other : sequence.recognizers) {
        NSInteger state = asRecognizer(other)->state;
        bool running = state == uikit::GestureStateBegan || state == uikit::GestureStateChanged;
        if (other.get() != candidate && running && !simultaneous(candidate, other)) {
            uikit::detail::setRecognizerState(candidate, uikit::GestureStateFailed);
            return;
        }
    }
    id delegate = asRecognizer(candidate)->delegate;
    if (objc::respondsTo(delegate, "gestureRecognizerShouldBegin:") &&
        !send<bool>(delegate, "gestureRecognizerShouldBegin:", candidate)) {
        uikit::detail::setRecognizerState(candidate, uikit::GestureStateFailed);
        return;
    }
    uikit::detail::setRecognizerState(candidate, uikit::GestureStateBegan);
    // Set only here. finish reads it to withhold the tap once some recognizer has claimed the
    // touch.
    sequence.anyBegan = true;
    // The winner now shuts out the recognizers still waiting. With two pans and no delegate that
    // allows both, the first to begin leaves the second failed.
    for (auto& other : sequence.recognizers) {
        if (other.get() == candidate || asRecognizer(other)->state != uikit::GestureStatePossible) continue;
        if (!simultaneous(candidate, other)) uikit::detail::setRecognizerState(other, uikit::GestureStateFailed);
    }
}

void updateTouch(TouchSequence& sequence, CGPoint point, double time, NSInteger phase) {
    UITouch* touch = sequence.touch.get();
    // The old location has to be saved before it is overwritten, or the touch would show no
    // movement between events.
    touch->previousLocation = touch->location;
    touch->location = point;
    touch->timestamp = time;
    touch->phase = phase;
    // Keeps the maximum, not the current distance: a finger that goes 30 points out and comes back
    // to its start still counts as having moved 30.
    sequence.farthest = std::max(sequence.farthest, std::hypot(point.x - sequence.downLocation.x,
                                                               point.y - sequence.downLocation.y));
    gLastTime = time;
}

// Every recognizer sees the touch before any of them may begin, as on iOS: a
// delegate asked whether two may run together reads both up to date (a pan's
// velocity needs the move that is being delivered).
void deliverToAll(TouchSequence& sequence, TouchPhase phase) {
    // Works on a copy of the list, whose strong references keep the recognizers alive while
    // handlers run.
    auto recognizers = sequence.recognizers;
    std::vector<id> wantToBegin;
    for (auto& r : recognizers) {
        if (isFinished(asRecognizer(r)->state)) continue;
        if (uikit::detail::deliverTouch(r, sequence.touch.get(), phase)) wantToBegin.push_back(r.get());
    }
    // The state is checked again because an earlier entry that began may have failed this one.
    // Recognizers of the inner view come first in the list, so they get the first chance.
    for (id r : wantToBegin)
        if (asRecognizer(r)->state == uikit::GestureStatePossible) tryBegin(sequence, r);
}

// The nearest view from the hit view upward that takes taps.
void deliverTap(TouchSequence& sequence) {
    // The form that takes the touch is preferred over the plain one, and the walk stops at the
    // first view that answers either.
    for (UIView* v = sequence.hitView.get(); v; v = v->superview) {
        if (objc::respondsTo(v, "_handleTap:")) {
            send(v, "_handleTap:", static_cast<id>(sequence.touch.get()));
            return;
        }
        if (objc::respondsTo(v, "_handleTap")) {
            send(v, "_handleTap");
            return;
        }
    }
}

// Moves the sequence out and clears gTouch before any handler runs, so touchIsDown() already
// answers false there and a handler can start a new touch. The local sequence keeps the touch,
// window and views alive until the tap has been delivered.
void finish(TouchPhase phase) {
    TouchSequence sequence = std::move(*gTouch);
    gTouch.reset();
    deliverToAll(sequence, phase);
    if (phase == TouchPhase::Ended && !sequence.anyBegan && sequence.farthest < uikit::kTapSlop) deliverTap(sequence);
}

}  // namespace

namespace uikit {

id touchDown(id window, CGPoint point, double time) {
    objc::AutoreleasePool pool;
    // A second touch down ends the first one as cancelled, even when the new window is nil.
    if (gTouch) touchCancel(gTouch->window.get(), time);
    if (!window) return nil;
    TouchSequence sequence;
    sequence.window.reset(static_cast<UIWindow*>(window));
    sequence.downLocation = point;
    // The hit may be nil. The touch is then still opened, but with no recognizers and no view to
    // take a tap.
    id hit = send<id>(window, "hitTest:withEvent:", point, nil);
    sequence.hitView.reset(static_cast<UIView*>(hit));
    for (UIView* v = sequence.hitView.get(); v; v = v->superview) {
        for (auto& r : v->gestureRecognizers) {
            // Enabled is read only at this moment; a recognizer switched on later does not join
            // the touch in progress.
            if (asRecognizer(r)->enabled) sequence.recognizers.push_back(r);
        }
    }
    sequence.touch = objc::adopt(static_cast<UITouch*>(send<id>(objc::cls("UITouch"), "new")));
    UITouch* touch = sequence.touch.get();
    touch->location = touch->previousLocation = point;
    touch->timestamp = time;
    touch->phase = 0;
    touch->window.reset(static_cast<UIWindow*>(window));
    touch->view.reset(sequence.hitView.get());
    gLastTime = time;
    gTouch = std::move(sequence);
    // Must come before the first delivery: a finished state left from the last touch would make
    // deliverToAll skip the recognizer.
    for (auto& r : gTouch->recognizers) detail::resetRecognizer(r);
    deliverToAll(*gTouch, TouchPhase::Began);
    return hit;
}

void touchMove(id, CGPoint point, double time) {
    objc::AutoreleasePool pool;
    if (!gTouch) return;
    updateTouch(*gTouch, point, time, 1);
    deliverToAll(*gTouch, TouchPhase::Moved);
}

void touchUp(id, CGPoint point, double time) {
    objc::AutoreleasePool pool;
    if (!gTouch) return;
    // The lift point counts towards the farthest distance too, so a jump between down and up
    // without a move can still rule out a tap.
    updateTouch(*gTouch, point, time, 3);
    finish(TouchPhase::Ended);
}

void touchCancel(id, double time) {
    objc::AutoreleasePool pool;
    if (!gTouch) return;
    // A cancel brings no position of its own, so the last known one is repeated.
    updateTouch(*gTouch, gTouch->touch->location, time, 4);
    finish(TouchPhase::Cancelled);
}

void drag(id window, CGPoint from, CGPoint to, double duration, int steps, double startTime) {
    double t0 = startTime >= 0 ? startTime : gLastTime + 1.0;
    // At least one step, so there is always a move and the division below never has a zero
    // divisor.
    steps = std::max(steps, 1);
    touchDown(window, from, t0);
    for (int i = 1; i <= steps; ++i) {
        double f = static_cast<double>(i) / steps;
        touchMove(window, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, t0 + duration * f);
    }
    touchUp(window, to, t0 + duration);
}

// With the last event at 5.0 and a negative startTime, the finger goes down at 6.0 and lifts at
// 6.05 on the same point.
void tap(id window, CGPoint point, double startTime) {
    double t0 = startTime >= 0 ? startTime : gLastTime + 1.0;
    touchDown(window, point, t0);
    touchUp(window, point, t0 + 0.05);
}

bool touchIsDown() { return gTouch.has_value(); }
double lastTouchTime() { return gLastTime; }

}  // namespace uikit
