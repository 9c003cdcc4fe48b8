// UIScrollView is a runtime class reached by messages; these are the values
// its messages take.
#pragma once

#include "UIKit/UIView.h"

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};
template <>
struct objc::TypeEncoding<UIEdgeInsets> {
    static constexpr FixedString value{"{UIEdgeInsets=dddd}"};
};

// `keyboardDismissMode`.
enum UIScrollViewKeyboardDismissMode : NSInteger {
    UIScrollViewKeyboardDismissModeNone = 0,
    UIScrollViewKeyboardDismissModeOnDrag = 1,
    UIScrollViewKeyboardDismissModeInteractive = 2,
};
