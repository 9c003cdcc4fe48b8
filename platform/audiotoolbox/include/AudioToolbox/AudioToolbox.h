// AudioToolbox: system sounds, which the phone also plays as haptic taps
// (1519 a light tap, 1520 a strong one) on devices without impact generators.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define AUDIOTOOLBOX_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define AUDIOTOOLBOX_EXPORT extern __attribute__((visibility("default")))
#endif

typedef uint32_t SystemSoundID;

AUDIOTOOLBOX_EXPORT void AudioServicesPlaySystemSound(SystemSoundID soundID);
