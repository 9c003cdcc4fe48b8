// UIView is a runtime class reached by messages; these are the values its
// messages take, and the geometry it is placed with.
#pragma once

#include "UIKit/CoreGraphics.h"
#include "UIKit/UIKitDefines.h"

// `contentMode`.
enum UIViewContentMode : NSInteger {
    UIViewContentModeScaleToFill = 0,
    UIViewContentModeScaleAspectFit = 1,
    UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3,
    UIViewContentModeCenter = 4,
};
