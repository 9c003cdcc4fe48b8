// UINavigationBar: the bar at the top of a navigation controller's view.
#pragma once

#include "UIKit/UIView.h"

struct UINavigationBar : UIView {
    bool prefersLargeTitles = false;
};

namespace uikit {
inline constexpr double kNavigationBarHeight = 44;
}
