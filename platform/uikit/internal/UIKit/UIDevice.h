// UIDevice: the device the process runs on, including its private feedback
// support level (1: system-sound taps, 2: impact generators).
#pragma once

#include "UIKit/StandInExport.h"
#include "objc/message.h"

struct UIDevice : NSObject {};

namespace uikit UIKIT_STANDIN_EXPORT {
// `_feedbackSupportLevel`: the value set here, else the environment variable
// WENDLOW_FEEDBACK_SUPPORT_LEVEL, else 2. Read afresh at every call.
void setFeedbackSupportLevel(long level);
void resetFeedbackSupportLevel();
long feedbackSupportLevel();
}  // namespace uikit
