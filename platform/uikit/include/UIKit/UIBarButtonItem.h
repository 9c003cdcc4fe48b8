// UIBarButtonItem is a runtime class reached by messages; this is the style
// of `initWithTitle:style:target:action:`.
#pragma once

#include "UIKit/UIKitDefines.h"

enum UIBarButtonItemStyle : NSInteger {
    UIBarButtonItemStylePlain = 0,
    UIBarButtonItemStyleBordered = 1,
    UIBarButtonItemStyleDone = 2,
};
