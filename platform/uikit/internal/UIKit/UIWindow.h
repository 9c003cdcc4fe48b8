// UIWindow: the root of a view hierarchy, showing its root view controller.
#pragma once

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"

struct UIWindow : UIView {
    objc::Strong<> rootViewController;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// The simulated screen, in points.
inline constexpr double kScreenWidth = 375;
inline constexpr double kScreenHeight = 812;
inline constexpr CGRect screenBounds() { return CGRectMake(0, 0, kScreenWidth, kScreenHeight); }
}  // namespace uikit
