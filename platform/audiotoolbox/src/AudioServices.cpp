/*
 * Hands each played system sound to the feedback recorder.
 */
#include "AudioToolbox/AudioToolbox.h"

extern "C" void AudioServicesPlaySystemSound(SystemSoundID soundID) {
    feedback::record(feedback::Kind::Sound, static_cast<long>(soundID));
}
