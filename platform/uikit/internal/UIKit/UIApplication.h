// UIApplication: the process's shared application, its windows and layout direction.
#pragma once

#include "../../include/UIKit/UIApplication.h"  // the phone's surface

#include <vector>

#include "UIKit/StandInExport.h"
#include "UIKit/UIResponder.h"

struct UIWindow;

struct UIApplication : UIResponder {
    id delegate = nil;                 // weak, as on the phone: the host keeps its delegate
    std::vector<UIWindow*> windows;    // weak: windows register and unregister themselves
    UIWindow* keyWindow = nullptr;     // weak
};

namespace uikit UIKIT_STANDIN_EXPORT {
// The layout direction of this launch: 0 left-to-right, 1 right-to-left.
// Until set, it comes from the environment variable WENDLOW_LAYOUT_DIRECTION
// (0 when absent).
void setLayoutDirection(long direction);
long layoutDirection();
// The shared application (+0, lives for the whole process).
id sharedApplication();
// What the phone does at the end of each run-loop turn: every window with a
// view that asked for layout (`setNeedsLayout`, a new subview, a new size)
// gets a layout pass. Hosts call it once per turn of their loop.
void layoutPendingViews();
}  // namespace uikit
