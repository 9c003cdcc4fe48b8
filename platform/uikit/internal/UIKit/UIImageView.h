// UIImageView: shows an image, scaled by its content mode.
#pragma once

#include "UIKit/UIView.h"

struct UIImageView : UIView {
    objc::Strong<> image;
    // 0 scale to fill, 1 aspect fit, 2 aspect fill, 4 centre ...
    NSInteger contentMode = 0;

    UIImageView() { userInteractionEnabled = false; }
};
