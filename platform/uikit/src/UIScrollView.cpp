// UIScrollView.
#include "UIKit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "ListClasses.h"
#include "UIKit/UIGestureRecognizer.h"
#include "objc/define.h"

namespace {

using objc::send;

// Turns drags and programmatic moves into changes of the bounds origin, which doubles as the
// content offset. A pan recognizer, owned by the view and targeting it, feeds handlePan, which
// sends setContentOffset:, and that ends in setBounds, where layout, the subclass hook and the
// delegate are told. The offset may leave the content's range during a drag; settleScrollView
// brings it back when the drag ends. The class pointer is set by registerScrollView and is needed
// by each call to the superclass, so registration comes before the first scroll view.
Class gScrollViewClass = nullptr;

id initWithFrame(UIScrollView* self, SEL cmd, CGRect frame) {
    id view = objc::sendSuper<id>(self, gScrollViewClass, cmd, frame);
    if (!view) return nil;
    // Storage is taken from the object the superclass returned, since an initializer may hand back
    // a different one than self.
    auto* s = objc::storage<UIScrollView>(view);
    // A scroll view shows its content only inside its bounds, as on the phone.
    s->clipsToBounds = true;
    // The recognizer's target and delegate are not owned; the view owns the recognizer.
    s->panGestureRecognizer = objc::adopt(send<id>(objc::alloc("UIPanGestureRecognizer"), "initWithTarget:action:",
                                                   view, objc::sel("_handlePan:")));
    // As delegate, the view is asked through gestureRecognizerShouldBegin whether a pan may start.
    send(s->panGestureRecognizer.get(), "setDelegate:", view);
    send(view, "addGestureRecognizer:", s->panGestureRecognizer.get());
    return view;
}

id panGestureRecognizer(UIScrollView* self, SEL) { return self->panGestureRecognizer.get(); }

CGPoint contentOffset(UIScrollView* self, SEL) { return self->boundsOrigin; }

// Everything that moves the content comes through here, so the delegate
// hears about every change exactly once.
void setBounds(UIScrollView* self, SEL cmd, CGRect bounds) {
    // Kept so that both branches below can be checked for a real move, including whatever the
    // superclass does with the origin.
    CGPoint previous = self->boundsOrigin;
    if (CGSizeEqualToSize(bounds.size, self->frame.size)) {
        // Only the offset moves: leave the frame exactly as it is rather than
        // recomputing it around its centre.
        self->boundsOrigin = bounds.origin;
        // This branch bypasses the superclass, so it has to report the change itself.
        uikit::noteAnimatableChange(self);
    } else {
        objc::sendSuper(self, gScrollViewClass, cmd, bounds);
    }
    // A resize that leaves the origin alone stops here, as does setting the current offset again.
    // That is why settling content already in range causes no delegate call.
    if (CGPointEqualToPoint(previous, self->boundsOrigin)) return;
    uikit::markNeedsLayout(self);  // a scroll view lays out again as its content moves, as on the phone
    // The hook or the delegate may drop the last reference to the scroll view, and self is still
    // used after the hook.
    objc::Strong<> keepAlive = objc::retain(static_cast<id>(self));
    // The hook runs before the delegate, so a subclass has updated its content by the time
    // scrollViewDidScroll: looks at it.
    send(self, "_contentOffsetDidChange");
    id delegate = self->delegate.get();
    if (objc::respondsTo(delegate, "scrollViewDidScroll:")) send(delegate, "scrollViewDidScroll:", static_cast<id>(self));
}

void setContentOffset(UIScrollView* self, SEL, CGPoint offset) {
    // The current size is passed back unchanged, so normally just the origin differs. Both steps
    // are messages, which lets a subclass override of either take part.
    CGRect bounds = send<CGRect>(self, "bounds");
    bounds.origin = offset;
    send(self, "setBounds:", bounds);
}
// Time is virtual: an animated change lands at once.
void setContentOffsetAnimated(UIScrollView* self, SEL, CGPoint offset, bool) {
    send(self, "setContentOffset:", offset);
}
// Subclasses that show content by offset (tables) override this.
void contentOffsetDidChange(UIScrollView*, SEL) {}

CGSize contentSize(UIScrollView* self, SEL) { return self->contentSize; }
// A smaller content size does not move the offset by itself; the new limit takes effect at the
// next settleScrollView.
void setContentSize(UIScrollView* self, SEL, CGSize size) { self->contentSize = size; }
UIEdgeInsets contentInset(UIScrollView* self, SEL) { return self->contentInset; }
void setContentInset(UIScrollView* self, SEL, UIEdgeInsets insets) { self->contentInset = insets; }
UIEdgeInsets adjustedContentInset(UIScrollView* self, SEL) { return self->contentInset; }
id delegate(UIScrollView* self, SEL) { return self->delegate.get(); }
void setDelegate(UIScrollView* self, SEL, id delegate) { self->delegate.reset(delegate); }
NSInteger keyboardDismissMode(UIScrollView* self, SEL) { return self->keyboardDismissMode; }
void setKeyboardDismissMode(UIScrollView* self, SEL, NSInteger mode) { self->keyboardDismissMode = mode; }
bool isScrollEnabled(UIScrollView* self, SEL) { return self->scrollEnabled; }
void setScrollEnabled(UIScrollView* self, SEL, bool enabled) { self->scrollEnabled = enabled; }
bool isDragging(UIScrollView* self, SEL) { return self->dragging; }
bool bounces(UIScrollView* self, SEL) { return self->bounces; }
void setBounces(UIScrollView* self, SEL, bool bounces) { self->bounces = bounces; }
bool alwaysBounceVertical(UIScrollView* self, SEL) { return self->alwaysBounceVertical; }
void setAlwaysBounceVertical(UIScrollView* self, SEL, bool bounce) { self->alwaysBounceVertical = bounce; }
bool showsVerticalScrollIndicator(UIScrollView* self, SEL) { return self->showsVerticalScrollIndicator; }
void setShowsVerticalScrollIndicator(UIScrollView* self, SEL, bool shows) { self->showsVerticalScrollIndicator = shows; }

// Ends editing in every text field (or other first responder) below `view`.
void resignFirstRespondersBelow(id view) {
    // The loop walks a retained copy of the subviews, because resigning can run code that adds or
    // removes views. Children are handled before the view itself.
    for (id child : std::vector<objc::Strong<UIView>>(objc::storage<UIView>(view)->subviews)) {
        resignFirstRespondersBelow(child);
    }
    if (objc::respondsTo(view, "isFirstResponder") && send<bool>(view, "isFirstResponder")) {
        send<bool>(view, "resignFirstResponder");
    }
}

// Only drags along the scrolling axis are the scroll view's.
bool gestureRecognizerShouldBegin(UIScrollView* self, SEL, id recognizer) {
    // Other recognizers that ask this view are let through; the rules below concern its own pan.
    if (recognizer != self->panGestureRecognizer.get()) return true;
    if (!self->scrollEnabled) return false;
    CGPoint t = send<CGPoint>(recognizer, "translationInView:", static_cast<id>(self));
    // The comparison is strict: a move of (10, -12) begins a drag, while (8, 8) or no movement
    // does not.
    return std::fabs(t.y) > std::fabs(t.x);
}

void beginDragging(UIScrollView* self);
void endDragging(UIScrollView* self);

void handlePan(UIScrollView* self, SEL, id recognizer) {
    objc::Strong<> keepAlive = objc::retain(static_cast<id>(self));
    NSInteger state = send<NSInteger>(recognizer, "state");
    double translation = send<CGPoint>(recognizer, "translationInView:", static_cast<id>(self)).y;
    if (state == uikit::GestureStateBegan) {
        // Both starting values are saved before beginDragging, so a delegate that scrolls in its
        // callback does not shift the base of the drag.
        self->dragStartOffset = self->boundsOrigin;
        self->dragStartTranslation = translation;
        beginDragging(self);
    } else if (state == uikit::GestureStateChanged) {
        CGPoint offset = self->dragStartOffset;
        // Each step is computed from the start, not from the last step, so changes do not
        // accumulate errors. With a start offset of 100 and a start translation of 10, a
        // translation of -30 gives 100 - (-30 - 10) = 140. Subtracting the start translation
        // avoids a jump by the distance moved before the pan was recognized.
        offset.y -= translation - self->dragStartTranslation;
        send(static_cast<id>(self), "setContentOffset:", offset);
    } else if (state == uikit::GestureStateEnded || state == uikit::GestureStateCancelled) {
        // The delegate hears the end of the drag at the offset where the finger left it. Any
        // correction by settling follows as a separate scroll, with isDragging already false.
        endDragging(self);
        uikit::settleScrollView(self);
    }
}

// The force argument is ignored, and the answer is true whether or not a responder agreed to
// resign.
bool endEditing(UIScrollView* self, SEL, bool) {
    resignFirstRespondersBelow(self);
    return true;
}

void beginDragging(UIScrollView* self) {
    // Set before the delegate is called, so isDragging already answers true inside
    // scrollViewWillBeginDragging:.
    self->dragging = true;
    id delegate = self->delegate.get();
    if (objc::respondsTo(delegate, "scrollViewWillBeginDragging:")) {
        send(delegate, "scrollViewWillBeginDragging:", static_cast<id>(self));
    }
    // Any mode other than zero ends editing as soon as the drag begins, after the delegate has
    // been told.
    if (self->keyboardDismissMode != 0) resignFirstRespondersBelow(self);
}

void endDragging(UIScrollView* self) {
    self->dragging = false;
    id delegate = self->delegate.get();
    if (objc::respondsTo(delegate, "scrollViewDidEndDragging:willDecelerate:")) {
        // No deceleration is announced, since settling moves the content in one step.
        send(delegate, "scrollViewDidEndDragging:willDecelerate:", static_cast<id>(self), false);
    }
}

}  // namespace

namespace uikit {

// Plays a whole drag in one call, so the delegate gets the begin, scroll and end callbacks in the
// order of a real one. A positive dy increases the offset. The result is not limited to the
// content; settleScrollView does that.
void scrollBy(id scrollView, double dy) {
    if (!scrollView || !send<bool>(scrollView, "isScrollEnabled")) return;
    objc::Strong<> keepAlive = objc::retain(scrollView);
    auto* s = objc::storage<UIScrollView>(scrollView);
    beginDragging(s);
    // Read after beginDragging, so a move made by the delegate there is kept and dy is added to
    // it.
    CGPoint offset = send<CGPoint>(scrollView, "contentOffset");
    offset.y += dy;
    send(scrollView, "setContentOffset:", offset);
    endDragging(s);
}

void settleScrollView(id scrollView) {
    if (!scrollView) return;
    CGPoint offset = send<CGPoint>(scrollView, "contentOffset");
    CGSize content = send<CGSize>(scrollView, "contentSize");
    UIEdgeInsets inset = send<UIEdgeInsets>(scrollView, "contentInset");
    double height = send<CGRect>(scrollView, "bounds").size.height;
    double top = -inset.top;
    // For content 1000 high, insets of 20 above and 10 below and a height of 480, the offset may
    // run from -20 to 1000 + 10 - 480 = 530. Content 100 high would give -370, below the top, so
    // the maximum pins it at -20. This also keeps the lower bound from exceeding the upper one,
    // which std::clamp requires.
    double bottom = std::max(top, content.height + inset.bottom - height);
    offset.y = std::clamp(offset.y, top, bottom);
    // The horizontal offset passes through unchanged.
    send(scrollView, "setContentOffset:", offset);
}

}  // namespace uikit

namespace uikit::detail {
// The private selectors are registered too, because the recognizer's action and the offset hook
// are reached by message. A subclass can replace the hook under the same name.
void registerScrollView() {
    gScrollViewClass = objc::ClassBuilder<UIScrollView>("UIScrollView", "UIView")
                           .method("initWithFrame:", initWithFrame)
                           .method("panGestureRecognizer", panGestureRecognizer)
                           .method("gestureRecognizerShouldBegin:", gestureRecognizerShouldBegin)
                           .method("_handlePan:", handlePan)
                           .method("setBounds:", setBounds)
                           .method("contentOffset", contentOffset)
                           .method("setContentOffset:", setContentOffset)
                           .method("setContentOffset:animated:", setContentOffsetAnimated)
                           .method("_contentOffsetDidChange", contentOffsetDidChange)
                           .method("contentSize", contentSize)
                           .method("setContentSize:", setContentSize)
                           .method("contentInset", contentInset)
                           .method("setContentInset:", setContentInset)
                           .method("adjustedContentInset", adjustedContentInset)
                           .method("delegate", delegate)
                           .method("setDelegate:", setDelegate)
                           .method("keyboardDismissMode", keyboardDismissMode)
                           .method("setKeyboardDismissMode:", setKeyboardDismissMode)
                           .method("isScrollEnabled", isScrollEnabled)
                           .method("setScrollEnabled:", setScrollEnabled)
                           .method("isDragging", isDragging)
                           .method("bounces", bounces)
                           .method("setBounces:", setBounces)
                           .method("alwaysBounceVertical", alwaysBounceVertical)
                           .method("setAlwaysBounceVertical:", setAlwaysBounceVertical)
                           .method("showsVerticalScrollIndicator", showsVerticalScrollIndicator)
                           .method("setShowsVerticalScrollIndicator:", setShowsVerticalScrollIndicator)
                           .method("endEditing:", endEditing)
                           .registerClass();
}
}  // namespace uikit::detail
