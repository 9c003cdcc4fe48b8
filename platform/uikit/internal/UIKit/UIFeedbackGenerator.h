// Feedback generators. An impact generator records each `impactOccurred` in
// the feedback recorder (AudioToolbox/FeedbackRecorder.h) and the system log.
#pragma once

#include "../../include/UIKit/UIFeedbackGenerator.h"  // the phone's surface

#include "objc/message.h"

struct UIFeedbackGenerator : NSObject {
    bool prepared = false;
};

struct UIImpactFeedbackGenerator : UIFeedbackGenerator {
    NSInteger style = 1;  // 0 light, 1 medium, 2 heavy
};
