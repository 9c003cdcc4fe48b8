// AudioToolbox: system sounds. On the simulated device a sound is a recorded
// event (FeedbackRecorder.h) and a line in the system log.
#pragma once

#include <cstdint>

#include "AudioToolbox/FeedbackRecorder.h"

using SystemSoundID = std::uint32_t;

extern "C" void AudioServicesPlaySystemSound(SystemSoundID soundID);
