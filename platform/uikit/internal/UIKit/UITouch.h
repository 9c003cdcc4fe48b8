// UITouch: one finger on the screen (the simulated device has one finger).
#pragma once

#include "UIKit/CoreGraphics.h"
#include "objc/message.h"

struct UIView;
struct UIWindow;

struct UITouch : NSObject {
    CGPoint location{};          // window coordinates
    CGPoint previousLocation{};  // window coordinates
    double timestamp = 0;        // virtual seconds
    NSInteger phase = 0;         // 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
    NSUInteger tapCount = 1;
    objc::Strong<UIWindow> window;
    objc::Strong<UIView> view;  // the view the touch went down in
};
