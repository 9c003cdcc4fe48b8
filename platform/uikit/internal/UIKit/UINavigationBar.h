// UINavigationBar: the bar at the top of a navigation controller's view.
#pragma once

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"

struct UINavigationBar : UIView {
    bool prefersLargeTitles = false;
};

namespace uikit UIKIT_STANDIN_EXPORT {
inline constexpr double kNavigationBarHeight = 44;
}
