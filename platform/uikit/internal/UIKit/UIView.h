// UIView: a rectangle in its superview, with subviews, gesture recognizers,
// hit testing, point conversion, layout passes and (instant) animation.
//
// Coordinates: `frame` is in the superview's coordinate space; a view's own
// space (its bounds) starts at `boundsOrigin`, which is zero except for views
// that scroll their content (a scroll view sets it to its content offset
// through `setBounds:`). There are no transforms.
#pragma once

#include "../../include/UIKit/UIView.h"  // the phone's surface

#include <vector>

#include "UIKit/CoreGraphics.h"
#include "UIKit/StandInExport.h"
#include "UIKit/UIResponder.h"

struct UIViewController;

struct UIKIT_STANDIN_EXPORT UIView : UIResponder {
    CGRect frame{};
    CGPoint boundsOrigin{};
    double alpha = 1.0;
    bool hidden = false;
    bool clipsToBounds = false;  // scroll views clip their content, other views draw past their edges
    bool userInteractionEnabled = true;
    bool translatesAutoresizingMaskIntoConstraints = true;
    bool needsLayout = true;
    bool subtreeNeedsLayout = true;  // this view or one below it needs layout (set on every superview of a marked view)
    NSInteger tag = 0;
    UIView* superview = nullptr;                 // weak: the superview owns this view
    UIViewController* viewController = nullptr;  // weak: the controller whose `view` this is
    std::vector<objc::Strong<UIView>> subviews;  // back to front
    std::vector<objc::Strong<>> gestureRecognizers;
    objc::Strong<> backgroundColor;
    objc::Strong<> tintColor;  // nil: the superview's tint

    // Clears the weak back pointers that subviews and recognizers keep to it.
    ~UIView();
};

namespace uikit UIKIT_STANDIN_EXPORT {

// Marks a view as needing layout, and every view above it as holding one that does.
void markNeedsLayout(UIView* view);

// The constraint solver's entry point. `layoutIfNeeded` walks the view and
// its subviews, parents first, and for each view calls the engine (when one
// is set), then sends it `layoutSubviews`, then sends
// `viewDidLayoutSubviews` to the controller that owns it, if any (and
// `_layoutTopViewController` when that is a navigation controller). The
// engine is expected to place the view's subviews from its constraints.
using LayoutEngine = void (*)(id view);
void setLayoutEngine(LayoutEngine engine);

// One call of `+animateWithDuration:animations:[completion:]`. Time is
// virtual, so the block runs at once; `changes` counts the animatable
// property changes made while it ran (see noteAnimatableChange).
struct RecordedAnimation {
    double duration = 0;
    int changes = 0;
};
const std::vector<RecordedAnimation>& recordedAnimations();
void clearRecordedAnimations();

// Setters of animatable properties call this (frame, bounds, center, alpha,
// hidden, backgroundColor here; any other framework's own animatable
// properties too). Outside an animation block it does nothing.
void noteAnimatableChange(id view);

// Geometry without messages, for platform code. A nil `to`/`from` is the
// view's window coordinate space (the space of the root of its hierarchy).
CGPoint convertPoint(id from, CGPoint point, id to);
CGRect bounds(id view);
// The UIWindow at the root of the view's hierarchy, or nil.
id windowOf(id view);
// Whether `object` is an instance of `cls` or of a subclass; the same for the
// class named `className`, which is looked up by name at every call.
bool isKindOf(id object, Class cls);
bool isKindOf(id object, const char* className);

}  // namespace uikit
