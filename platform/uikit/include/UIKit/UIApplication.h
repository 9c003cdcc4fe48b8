// UIApplication is a runtime class reached by messages
// (`+sharedApplication`, `userInterfaceLayoutDirection` ...).
#pragma once

#include "UIKit/UIKitDefines.h"

// `userInterfaceLayoutDirection`.
enum UIUserInterfaceLayoutDirection : NSInteger {
    UIUserInterfaceLayoutDirectionLeftToRight = 0,
    UIUserInterfaceLayoutDirectionRightToLeft = 1,
};
