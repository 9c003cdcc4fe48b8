// AudioToolbox for platform code: the phone's surface (the public header of
// the same name) and the stand-in's side. On the simulated device a sound is
// a recorded event (FeedbackRecorder.h) and a line in the system log.
#pragma once

#include "../../include/AudioToolbox/AudioToolbox.h"  // the phone's surface

#include "AudioToolbox/FeedbackRecorder.h"
