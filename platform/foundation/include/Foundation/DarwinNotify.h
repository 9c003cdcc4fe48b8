// The Darwin notification centre: names posted anywhere on the device reach
// every process observing them, delivered on the observer's run loop.
//
// Delivery is always asynchronous: observers are called on a later turn of
// ns::RunLoop::main(), never inside the post call, also when
// deliverImmediately is true (on the phone, Darwin notifications are never
// delivered synchronously either). The poster's own process is included.
// The callback gets the name as an NSString; object and userInfo are null.
// Names are 1 to 1024 bytes; longer ones are refused with a log line.
#pragma once

#include "objc/runtime.h"

#ifdef __cplusplus
#define CF_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define CF_EXPORT extern __attribute__((visibility("default")))
#endif

using CFNotificationCenterRef = struct NotificationCenter*;
using CFStringRef = id;
using CFDictionaryRef = id;
using CFNotificationCallback = void (*)(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                        const void* object, CFDictionaryRef userInfo);
enum CFNotificationSuspensionBehavior : long {
    CFNotificationSuspensionBehaviorDrop = 1,
    CFNotificationSuspensionBehaviorCoalesce = 2,
    CFNotificationSuspensionBehaviorHold = 3,
    CFNotificationSuspensionBehaviorDeliverImmediately = 4,
};

CF_EXPORT CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void);
CF_EXPORT void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                               CFNotificationCallback callback, CFStringRef name,
                                               const void* object, CFNotificationSuspensionBehavior behavior);
CF_EXPORT void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                                  CFStringRef name, const void* object);
CF_EXPORT void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer);
CF_EXPORT void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name,
                                                    const void* object, CFDictionaryRef userInfo,
                                                    bool deliverImmediately);
