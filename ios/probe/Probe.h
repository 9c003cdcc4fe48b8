// The few iOS declarations beyond the runtime that the probe needs, written
// out by hand: the probe stands in for the deliverables while the headers of
// the other frameworks cannot yet be compiled freestanding, so that the
// toolchain, the stubs, signing and packaging can be checked on their own.
// The runtime and the calling layer are the real public headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "objc/block.h"
#include "objc/message.h"
#include "objc/runtime.h"

extern "C" {
void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous);

void NSLog(id format, ...);
typedef struct __CFNotificationCenter* CFNotificationCenterRef;
CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void);
void CFNotificationCenterPostNotification(CFNotificationCenterRef, id name, const void* object, id userInfo, bool now);
void AudioServicesPlaySystemSound(uint32_t sound);

int open(const char* path, int flags, ...);
int close(int fd);
int flock(int fd, int operation);
int usleep(unsigned microseconds);
}
