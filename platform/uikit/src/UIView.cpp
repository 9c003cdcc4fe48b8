// UIView: geometry, the view tree, hit testing, conversion, layout passes and
// instant animation.
#include <algorithm>
#include <cstdio>

#include "CoreClasses.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"
#include "objc/block.h"
#include "objc/define.h"

using objc::send;

UIView::~UIView() {
    for (auto& subview : subviews) {
        if (subview->superview == this) subview->superview = nullptr;
    }
    for (auto& recognizer : gestureRecognizers) {
        auto* r = static_cast<UIGestureRecognizer*>(recognizer.get());
        if (r->view == this) r->view = nullptr;
    }
}

namespace {
uikit::LayoutEngine gLayoutEngine = nullptr;
std::vector<uikit::RecordedAnimation> gAnimations;
// Animation blocks may nest; each counts its own changes.
std::vector<int> gAnimationChanges;
}  // namespace

namespace uikit {
namespace {

UIView* asView(id object) { return static_cast<UIView*>(object); }

// From the view's own (bounds) space to the space of the root of its tree.
CGPoint toRoot(UIView* view, CGPoint p) {
    for (UIView* v = view; v && v->superview; v = v->superview) {
        p.x += v->frame.origin.x - v->boundsOrigin.x;
        p.y += v->frame.origin.y - v->boundsOrigin.y;
    }
    return p;
}

CGPoint fromRoot(UIView* view, CGPoint p) {
    std::vector<UIView*> chain;
    for (UIView* v = view; v && v->superview; v = v->superview) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        p.x -= (*it)->frame.origin.x - (*it)->boundsOrigin.x;
        p.y -= (*it)->frame.origin.y - (*it)->boundsOrigin.y;
    }
    return p;
}

}  // namespace

void setLayoutEngine(LayoutEngine engine) { gLayoutEngine = engine; }

const std::vector<RecordedAnimation>& recordedAnimations() { return gAnimations; }
void clearRecordedAnimations() { gAnimations.clear(); }

void noteAnimatableChange(id) {
    if (!gAnimationChanges.empty()) ++gAnimationChanges.back();
}

bool isKindOf(id object, Class cls) {
    if (!object || !cls) return false;
    for (Class c = object_getClass(object); c; c = class_getSuperclass(c)) {
        if (c == cls) return true;
    }
    return false;
}

bool isKindOf(id object, const char* className) { return object && isKindOf(object, objc_getClass(className)); }

CGPoint convertPoint(id from, CGPoint point, id to) {
    CGPoint inRoot = from ? toRoot(asView(from), point) : point;
    return to ? fromRoot(asView(to), inRoot) : inRoot;
}

CGRect bounds(id view) {
    if (!view) return CGRectZero;
    return {asView(view)->boundsOrigin, asView(view)->frame.size};
}

id windowOf(id view) {
    UIView* v = asView(view);
    while (v && v->superview) v = v->superview;
    // Asked at every layout pass and every touch: the class is found once.
    return isKindOf(v, reinterpret_cast<Class>(OBJC_CLASS("UIWindow"))) ? v : nil;
}

void markNeedsLayout(UIView* view) {
    view->needsLayout = true;
    // Every view above an already marked one is marked too, so the walk up stops there.
    for (UIView* v = view; v && !v->subtreeNeedsLayout; v = v->superview) v->subtreeNeedsLayout = true;
}

}  // namespace uikit

namespace {

Class gViewClass = nullptr;

UIView* asView(id object) { return static_cast<UIView*>(object); }

void changed(UIView* self) { uikit::noteAnimatableChange(self); }

id initWithFrame(UIView* self, SEL, CGRect frame) {
    id me = objc::sendSuper<id>(self, gViewClass, OBJC_SEL("init"));
    if (me) asView(me)->frame = frame;
    return me;
}
// The designated initializer is initWithFrame:, so subclasses that override it
// are also set up by `new` and `init`.
id init(UIView* self, SEL) { return send<id>(self, OBJC_SEL("initWithFrame:"), CGRectZero); }

CGRect frame(UIView* self, SEL) { return self->frame; }
void setFrame(UIView* self, SEL, CGRect frame) {
    if (!CGSizeEqualToSize(frame.size, self->frame.size)) uikit::markNeedsLayout(self);
    self->frame = frame;
    changed(self);
}
CGRect bounds(UIView* self, SEL) { return uikit::bounds(self); }
// Like the phone: the size changes around the centre, the origin moves the
// coordinate space of the content.
void setBounds(UIView* self, SEL, CGRect bounds) {
    CGPoint center{CGRectGetMidX(self->frame), CGRectGetMidY(self->frame)};
    if (!CGSizeEqualToSize(bounds.size, self->frame.size)) uikit::markNeedsLayout(self);
    self->boundsOrigin = bounds.origin;
    self->frame = {{center.x - bounds.size.width / 2, center.y - bounds.size.height / 2}, bounds.size};
    changed(self);
}
CGPoint center(UIView* self, SEL) { return {CGRectGetMidX(self->frame), CGRectGetMidY(self->frame)}; }
void setCenter(UIView* self, SEL, CGPoint center) {
    self->frame.origin = {center.x - self->frame.size.width / 2, center.y - self->frame.size.height / 2};
    changed(self);
}

double alpha(UIView* self, SEL) { return self->alpha; }
void setAlpha(UIView* self, SEL, double alpha) {
    self->alpha = alpha;
    changed(self);
}
bool isHidden(UIView* self, SEL) { return self->hidden; }
void setHidden(UIView* self, SEL, bool hidden) {
    self->hidden = hidden;
    changed(self);
}
bool clipsToBounds(UIView* self, SEL) { return self->clipsToBounds; }
void setClipsToBounds(UIView* self, SEL, bool clips) { self->clipsToBounds = clips; }
bool isUserInteractionEnabled(UIView* self, SEL) { return self->userInteractionEnabled; }
void setUserInteractionEnabled(UIView* self, SEL, bool enabled) { self->userInteractionEnabled = enabled; }
bool translatesMask(UIView* self, SEL) { return self->translatesAutoresizingMaskIntoConstraints; }
void setTranslatesMask(UIView* self, SEL, bool value) { self->translatesAutoresizingMaskIntoConstraints = value; }
id backgroundColor(UIView* self, SEL) { return self->backgroundColor; }
void setBackgroundColor(UIView* self, SEL, id color) {
    self->backgroundColor.reset(color);
    changed(self);
}
// A view without a tint of its own shows its superview's, as on the phone.
id tintColor(UIView* self, SEL) {
    for (UIView* view = self; view; view = view->superview) {
        if (view->tintColor) return view->tintColor;
    }
    return nil;
}
void setTintColor(UIView* self, SEL, id color) { self->tintColor.reset(color); }
NSInteger tag(UIView* self, SEL) { return self->tag; }
void setTag(UIView* self, SEL, NSInteger tag) { self->tag = tag; }

// ---- the tree ----

void detach(UIView* child) {
    UIView* parent = child->superview;
    if (!parent) return;
    auto& list = parent->subviews;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == child; });
    child->superview = nullptr;
    if (it != list.end()) {
        objc::Strong<UIView> keep = std::move(*it);  // the child may be owned only by this list
        list.erase(it);
        uikit::markNeedsLayout(parent);
        objc_autorelease(keep.release());
    }
}

bool isAncestor(UIView* candidate, UIView* view) {
    for (UIView* v = view; v; v = v->superview) {
        if (v == candidate) return true;
    }
    return false;
}

void insertAt(UIView* self, id subview, std::size_t index) {
    if (!uikit::isKindOf(subview, "UIView")) return;
    UIView* child = asView(subview);
    if (isAncestor(child, self)) return;  // a view cannot contain itself
    objc::Strong<UIView> keep(child);
    if (child->superview) send(child, OBJC_SEL("removeFromSuperview"));
    index = std::min(index, self->subviews.size());
    self->subviews.insert(self->subviews.begin() + static_cast<std::ptrdiff_t>(index), keep);
    child->superview = self;
    child->needsLayout = true;  // it lays out its own subviews in its new place
    child->subtreeNeedsLayout = true;
    uikit::markNeedsLayout(self);
}

std::size_t indexOf(UIView* self, id subview) {
    auto& list = self->subviews;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == subview; });
    return static_cast<std::size_t>(it - list.begin());
}

void addSubview(UIView* self, SEL, id subview) { insertAt(self, subview, self->subviews.size()); }
void insertSubviewAtIndex(UIView* self, SEL, id subview, NSInteger index) {
    insertAt(self, subview, index < 0 ? 0 : static_cast<std::size_t>(index));
}
void insertSubviewBelow(UIView* self, SEL, id subview, id sibling) {
    std::size_t at = indexOf(self, sibling);
    if (subview && asView(subview)->superview == self && indexOf(self, subview) < at) --at;
    insertAt(self, subview, at);
}
void insertSubviewAbove(UIView* self, SEL, id subview, id sibling) {
    std::size_t at = indexOf(self, sibling);
    if (at < self->subviews.size()) ++at;
    if (subview && asView(subview)->superview == self && indexOf(self, subview) < at) --at;
    insertAt(self, subview, at);
}
void bringSubviewToFront(UIView* self, SEL, id subview) {
    if (subview && asView(subview)->superview == self) insertAt(self, subview, self->subviews.size());
}
void sendSubviewToBack(UIView* self, SEL, id subview) {
    if (subview && asView(subview)->superview == self) insertAt(self, subview, 0);
}
void removeFromSuperview(UIView* self, SEL) { detach(self); }

id subviews(UIView* self, SEL) {
    std::vector<id> list;
    for (auto& s : self->subviews) list.push_back(s.get());
    return ns::array(list);
}
id superview(UIView* self, SEL) { return self->superview; }
id window(UIView* self, SEL) { return uikit::windowOf(self); }
bool isDescendantOfView(UIView* self, SEL, id other) { return other && isAncestor(asView(other), self); }
id viewWithTag(UIView* self, SEL, NSInteger tag) {
    if (self->tag == tag) return self;
    for (auto& s : self->subviews) {
        if (id found = send<id>(s.get(), OBJC_SEL("viewWithTag:"), tag)) return found;
    }
    return nil;
}
id nextResponder(UIView* self, SEL) {
    if (self->viewController) return self->viewController;
    return self->superview;
}

// ---- recognizers ----

id gestureRecognizers(UIView* self, SEL) {
    std::vector<id> list;
    for (auto& r : self->gestureRecognizers) list.push_back(r.get());
    return ns::array(list);
}
void removeGestureRecognizer(UIView* self, SEL, id recognizer) {
    auto& list = self->gestureRecognizers;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == list.end()) return;
    auto* r = static_cast<UIGestureRecognizer*>(recognizer);
    if (r->view == self) r->view = nullptr;
    objc::Strong<> keep = std::move(*it);
    list.erase(it);
    objc_autorelease(keep.release());
}
void addGestureRecognizer(UIView* self, SEL, id recognizer) {
    if (!uikit::isKindOf(recognizer, "UIGestureRecognizer")) return;
    auto* r = static_cast<UIGestureRecognizer*>(recognizer);
    if (r->view == self) return;
    objc::Strong<> keep(recognizer);
    if (r->view) send(r->view, OBJC_SEL("removeGestureRecognizer:"), recognizer);
    self->gestureRecognizers.push_back(keep);
    r->view = self;
}

// ---- hit testing and conversion ----

bool pointInside(UIView* self, SEL, CGPoint point, id) { return CGRectContainsPoint(uikit::bounds(self), point); }

id hitTest(UIView* self, SEL, CGPoint point, id event) {
    if (self->hidden || self->alpha < 0.01 || !self->userInteractionEnabled) return nil;
    if (!send<bool>(self, OBJC_SEL("pointInside:withEvent:"), point, event)) return nil;
    // Front to back; keep the children alive in case a hit test changes the tree.
    std::vector<objc::Strong<UIView>> children = self->subviews;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        UIView* child = it->get();
        CGPoint inChild{point.x - child->frame.origin.x + child->boundsOrigin.x,
                        point.y - child->frame.origin.y + child->boundsOrigin.y};
        if (id hit = send<id>(child, OBJC_SEL("hitTest:withEvent:"), inChild, event)) return hit;
    }
    return self;
}

CGPoint convertPointTo(UIView* self, SEL, CGPoint point, id view) { return uikit::convertPoint(self, point, view); }
CGPoint convertPointFrom(UIView* self, SEL, CGPoint point, id view) { return uikit::convertPoint(view, point, self); }
CGRect convertRectTo(UIView* self, SEL, CGRect rect, id view) {
    return {uikit::convertPoint(self, rect.origin, view), rect.size};
}
CGRect convertRectFrom(UIView* self, SEL, CGRect rect, id view) {
    return {uikit::convertPoint(view, rect.origin, self), rect.size};
}

// ---- layout ----

// Parents first, so that an engine placing a view's subviews sees the view's
// final size. The subviews are read after the view's own pass, because that
// pass may add some (a navigation controller puts its top view in).
//
// As on the phone, only views marked as needing layout are laid out: marked
// by setNeedsLayout, a change of their size, a subview added or removed, or a
// change of the constraints that place their subviews. A view that is not
// marked keeps the frames its subviews were given directly, so a frame set
// outside a pass stands until something marks the view again.
void layoutTree(UIView* view) {
    // A tree where nothing is marked is passed over without a visit of each view.
    if (!view->subtreeNeedsLayout) return;
    objc::Strong<UIView> keep(view);
    view->subtreeNeedsLayout = false;  // marks made from here on set it again
    if (view->needsLayout) {
        if (gLayoutEngine) gLayoutEngine(view);
        send(view, OBJC_SEL("layoutSubviews"));
        if (id controller = view->viewController) {
            objc::Strong<> keepController(controller);
            send(controller, OBJC_SEL("viewDidLayoutSubviews"));
            // A navigation controller lays out its top view controller at every
            // pass of its view, whatever a subclass does with the callback above.
            if (uikit::isKindOf(controller, "UINavigationController")) {
                send(controller, OBJC_SEL("_layoutTopViewController"));
            }
        }
        view->needsLayout = false;  // what this pass changed in the view itself is done
    }
    auto marked = [](const objc::Strong<UIView>& child) { return child->subtreeNeedsLayout; };
    if (std::none_of(view->subviews.begin(), view->subviews.end(), marked)) return;
    // A copy: laying out a subview may add or remove its siblings.
    std::vector<objc::Strong<UIView>> children = view->subviews;
    for (auto& child : children) layoutTree(child.get());
}

void setNeedsLayout(UIView* self, SEL) { uikit::markNeedsLayout(self); }
void layoutIfNeeded(UIView* self, SEL) { layoutTree(self); }
void layoutSubviews(UIView*, SEL) {}

// ---- animation ----

// Time is virtual: the changes happen at once, and the animation is recorded
// with the number of changes it made.
void runAnimation(double duration, id animations, id completion) {
    gAnimationChanges.push_back(0);
    try {
        objc::invokeBlock<void>(animations);
    } catch (...) {
        gAnimationChanges.pop_back();
        throw;
    }
    int changes = gAnimationChanges.back();
    gAnimationChanges.pop_back();
    gAnimations.push_back({duration, changes});
    if (completion) objc::invokeBlock<void>(completion, true);
}

void animate(Class, SEL, double duration, id animations) { runAnimation(duration, animations, nil); }
void animateCompletion(Class, SEL, double duration, id animations, id completion) {
    runAnimation(duration, animations, completion);
}
void animateDelayOptions(Class, SEL, double duration, double, NSUInteger, id animations, id completion) {
    runAnimation(duration, animations, completion);
}

id description(UIView* self, SEL) {
    char text[160];
    std::snprintf(text, sizeof text, "<%s: %p; frame = (%g %g; %g %g)%s>", object_getClassName(self),
                  static_cast<void*>(self), self->frame.origin.x, self->frame.origin.y, self->frame.size.width,
                  self->frame.size.height, self->hidden ? "; hidden = YES" : "");
    return ns::string(text);
}

}  // namespace

namespace uikit::detail {

void registerView() {
    gViewClass = objc::ClassBuilder<UIView>("UIView", "UIResponder")
                     .method("initWithFrame:", initWithFrame)
                     .method("init", init)
                     .method("frame", frame)
                     .method("setFrame:", setFrame)
                     .method("bounds", ::bounds)
                     .method("setBounds:", setBounds)
                     .method("center", center)
                     .method("setCenter:", setCenter)
                     .method("alpha", alpha)
                     .method("setAlpha:", setAlpha)
                     .method("isHidden", isHidden)
                     .method("setHidden:", setHidden)
                     .method("clipsToBounds", clipsToBounds)
                     .method("setClipsToBounds:", setClipsToBounds)
                     .method("isUserInteractionEnabled", isUserInteractionEnabled)
                     .method("setUserInteractionEnabled:", setUserInteractionEnabled)
                     .method("translatesAutoresizingMaskIntoConstraints", translatesMask)
                     .method("setTranslatesAutoresizingMaskIntoConstraints:", setTranslatesMask)
                     .method("backgroundColor", backgroundColor)
                     .method("setBackgroundColor:", setBackgroundColor)
                     .method("tintColor", tintColor)
                     .method("setTintColor:", setTintColor)
                     .method("tag", tag)
                     .method("setTag:", setTag)
                     .method("addSubview:", addSubview)
                     .method("insertSubview:atIndex:", insertSubviewAtIndex)
                     .method("insertSubview:belowSubview:", insertSubviewBelow)
                     .method("insertSubview:aboveSubview:", insertSubviewAbove)
                     .method("bringSubviewToFront:", bringSubviewToFront)
                     .method("sendSubviewToBack:", sendSubviewToBack)
                     .method("removeFromSuperview", removeFromSuperview)
                     .method("subviews", subviews)
                     .method("superview", superview)
                     .method("window", window)
                     .method("isDescendantOfView:", isDescendantOfView)
                     .method("viewWithTag:", viewWithTag)
                     .method("nextResponder", nextResponder)
                     .method("gestureRecognizers", gestureRecognizers)
                     .method("addGestureRecognizer:", addGestureRecognizer)
                     .method("removeGestureRecognizer:", removeGestureRecognizer)
                     .method("pointInside:withEvent:", pointInside)
                     .method("hitTest:withEvent:", hitTest)
                     .method("convertPoint:toView:", convertPointTo)
                     .method("convertPoint:fromView:", convertPointFrom)
                     .method("convertRect:toView:", convertRectTo)
                     .method("convertRect:fromView:", convertRectFrom)
                     .method("setNeedsLayout", setNeedsLayout)
                     .method("layoutIfNeeded", layoutIfNeeded)
                     .method("layoutSubviews", layoutSubviews)
                     .method("description", description)
                     .classMethod("animateWithDuration:animations:", animate)
                     .classMethod("animateWithDuration:animations:completion:", animateCompletion)
                     .classMethod("animateWithDuration:delay:options:animations:completion:", animateDelayOptions)
                     .property("frame", "T{CGRect={CGPoint=dd}{CGSize=dd}},N")
                     .property("alpha", "Td,N")
                     .property("hidden", "TB,N,GisHidden")
                     .property("tag", "Tq,N")
                     .property("clipsToBounds", "TB,N")
                     .registerClass();
}

}  // namespace uikit::detail
