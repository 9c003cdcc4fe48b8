// The few iOS declarations the probe needs, written out by hand: the probe
// stands in for the deliverables while their headers cannot yet be compiled
// freestanding, so that the toolchain, the stubs, signing and packaging can be
// checked on their own.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
typedef struct objc_object* id;
typedef struct objc_class* Class;
typedef struct objc_selector* SEL;
typedef void (*IMP)(void);
struct objc_super { id receiver; Class super_class; };
struct objc_property_attribute_t { const char* name; const char* value; };

Class objc_getClass(const char* name);
SEL sel_registerName(const char* name);
void objc_msgSend(void);
void objc_msgSendSuper2(void);
bool class_addMethod(Class cls, SEL name, IMP imp, const char* types);
bool class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes, unsigned count);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
void objc_setAssociatedObject(id object, const void* key, id value, uintptr_t policy);
id objc_getAssociatedObject(id object, const void* key);
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* pool);

void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous);

void NSLog(id format, ...);
typedef struct __CFNotificationCenter* CFNotificationCenterRef;
CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void);
void CFNotificationCenterPostNotification(CFNotificationCenterRef, id name, const void* object, id userInfo, bool now);
void AudioServicesPlaySystemSound(uint32_t sound);

void* _Block_copy(const void* block);
void _Block_release(const void* block);
extern void* _NSConcreteStackBlock[32];
extern void* _NSConcreteGlobalBlock[32];

int open(const char* path, int flags, ...);
int close(int fd);
int flock(int fd, int operation);
int usleep(unsigned microseconds);
size_t strlen(const char* text);
void* memcpy(void* to, const void* from, size_t size);
void* memset(void* to, int value, size_t size);
}

#define PROBE_STR(text) reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(__builtin___CFStringMakeConstantString(text))))

template <class R, class... A>
R send(id receiver, const char* selector, A... arguments) {
    return reinterpret_cast<R (*)(id, SEL, A...)>(objc_msgSend)(receiver, sel_registerName(selector), arguments...);
}
