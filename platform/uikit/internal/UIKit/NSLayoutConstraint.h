// Layout anchors and constraints. Active constraints belong to their first
// item; at every layout pass (layoutIfNeeded) each view whose
// translatesAutoresizingMaskIntoConstraints is off gets its frame from the
// active equalities that tie it to its superview, to a sibling, or to a
// constant size. Leading and trailing are left and right in a left-to-right
// layout and the other way round in a right-to-left one (see
// uikit::layoutDirection). Inequalities and priorities are kept but do not
// take part in solving. A frame set directly stays until the next pass.
#pragma once

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"
#include "UIKit/WeakReference.h"

// NSLayoutAttribute, as on the phone.
namespace uikit UIKIT_STANDIN_EXPORT {
inline constexpr NSInteger kLayoutAttributeNotAnAttribute = 0;
inline constexpr NSInteger kLayoutAttributeLeft = 1;
inline constexpr NSInteger kLayoutAttributeRight = 2;
inline constexpr NSInteger kLayoutAttributeTop = 3;
inline constexpr NSInteger kLayoutAttributeBottom = 4;
inline constexpr NSInteger kLayoutAttributeLeading = 5;
inline constexpr NSInteger kLayoutAttributeTrailing = 6;
inline constexpr NSInteger kLayoutAttributeWidth = 7;
inline constexpr NSInteger kLayoutAttributeHeight = 8;
inline constexpr NSInteger kLayoutAttributeCenterX = 9;
inline constexpr NSInteger kLayoutAttributeCenterY = 10;
// NSLayoutRelation
inline constexpr NSInteger kLayoutRelationLessThanOrEqual = -1;
inline constexpr NSInteger kLayoutRelationEqual = 0;
inline constexpr NSInteger kLayoutRelationGreaterThanOrEqual = 1;
}  // namespace uikit

struct NSLayoutAnchor : NSObject {
    uikit::WeakReference item;
    NSInteger attribute = 0;
};

struct NSLayoutConstraint : NSObject {
    uikit::WeakReference firstItem;
    uikit::WeakReference secondItem;  // nil for a constant width or height
    NSInteger firstAttribute = 0;
    NSInteger secondAttribute = 0;
    NSInteger relation = 0;
    double multiplier = 1;
    double constant = 0;
    float priority = 1000;
    bool active = false;
    objc::Strong<> identifier;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// The active constraints whose first item is `view` (+0, an NSArray).
id activeConstraintsOf(id view);
// Places the subviews of `view` from their constraints: the layout pass's engine.
void solveConstraints(id view);
}  // namespace uikit
