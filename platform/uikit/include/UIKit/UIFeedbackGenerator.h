// The feedback generators (UIImpactFeedbackGenerator ...) are runtime classes
// reached by messages; this is the style an impact generator is made with
// (`initWithStyle:`).
#pragma once

#include "UIKit/UIKitDefines.h"

enum UIImpactFeedbackStyle : NSInteger {
    UIImpactFeedbackStyleLight = 0,
    UIImpactFeedbackStyleMedium = 1,
    UIImpactFeedbackStyleHeavy = 2,
    UIImpactFeedbackStyleSoft = 3,
    UIImpactFeedbackStyleRigid = 4,
};
