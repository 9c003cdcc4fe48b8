// The object runtime's C interface: classes, selectors, methods, properties,
// instance variables, associations and reference counting, under the names
// and signatures a tweak expects to find on the phone.
//
// Freestanding: only the compiler's own C headers, so that a tweak built for
// the phone without a C++ library can include it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What the runtime exports. The library is built with hidden visibility; the
// API stays visible.
#ifndef OBJC_EXPORT
#define OBJC_EXPORT __attribute__((visibility("default")))
#endif

struct objc_class;
struct objc_object;
struct objc_selector;
struct objc_method;
struct objc_property;
struct objc_ivar;

using id = objc_object*;
using Class = objc_class*;
using SEL = const objc_selector*;
using IMP = void (*)();
using Method = objc_method*;
using objc_property_t = objc_property*;
using Ivar = objc_ivar*;
using BOOL = bool;
using NSInteger = long;
using NSUInteger = unsigned long;

// The value that searches answer when nothing is found.
inline constexpr NSInteger NSNotFound = 0x7fffffffffffffffL;

inline constexpr decltype(nullptr) nil = nullptr;

struct objc_property_attribute_t {
    const char* name;
    const char* value;
};

// Association policies, numbered as on the phone.
enum objc_AssociationPolicy : uintptr_t {
    OBJC_ASSOCIATION_ASSIGN = 0,
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
    OBJC_ASSOCIATION_COPY_NONATOMIC = 3,
    OBJC_ASSOCIATION_RETAIN = 01401,
    OBJC_ASSOCIATION_COPY = 01403,
};

extern "C" {

// Classes
OBJC_EXPORT Class objc_getClass(const char* name);
OBJC_EXPORT Class objc_lookUpClass(const char* name);
OBJC_EXPORT Class objc_getMetaClass(const char* name);
OBJC_EXPORT Class object_getClass(id object);
OBJC_EXPORT Class object_setClass(id object, Class cls);
OBJC_EXPORT const char* object_getClassName(id object);
OBJC_EXPORT Class class_getSuperclass(Class cls);
OBJC_EXPORT const char* class_getName(Class cls);
OBJC_EXPORT BOOL class_isMetaClass(Class cls);
OBJC_EXPORT size_t class_getInstanceSize(Class cls);
OBJC_EXPORT Class* objc_copyClassList(unsigned* outCount);

OBJC_EXPORT Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
OBJC_EXPORT void objc_registerClassPair(Class cls);

// Instances
OBJC_EXPORT id class_createInstance(Class cls, size_t extraBytes);
OBJC_EXPORT id object_dispose(id object);

// Selectors
OBJC_EXPORT SEL sel_registerName(const char* name);
OBJC_EXPORT SEL sel_getUid(const char* name);
OBJC_EXPORT const char* sel_getName(SEL sel);
OBJC_EXPORT BOOL sel_isEqual(SEL a, SEL b);

// Methods
OBJC_EXPORT BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
OBJC_EXPORT IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types);
OBJC_EXPORT Method class_getInstanceMethod(Class cls, SEL name);
OBJC_EXPORT Method class_getClassMethod(Class cls, SEL name);
OBJC_EXPORT IMP class_getMethodImplementation(Class cls, SEL name);
OBJC_EXPORT BOOL class_respondsToSelector(Class cls, SEL name);
OBJC_EXPORT Method* class_copyMethodList(Class cls, unsigned* outCount);
OBJC_EXPORT SEL method_getName(Method m);
OBJC_EXPORT IMP method_getImplementation(Method m);
OBJC_EXPORT IMP method_setImplementation(Method m, IMP imp);
OBJC_EXPORT const char* method_getTypeEncoding(Method m);
OBJC_EXPORT void method_exchangeImplementations(Method a, Method b);

// Properties
OBJC_EXPORT BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes,
                       unsigned count);
OBJC_EXPORT objc_property_t class_getProperty(Class cls, const char* name);
OBJC_EXPORT objc_property_t* class_copyPropertyList(Class cls, unsigned* outCount);
OBJC_EXPORT const char* property_getName(objc_property_t property);
OBJC_EXPORT const char* property_getAttributes(objc_property_t property);
OBJC_EXPORT char* property_copyAttributeValue(objc_property_t property, const char* attributeName);

// Instance variables
OBJC_EXPORT BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignmentLog2,
                   const char* types);
OBJC_EXPORT Ivar class_getInstanceVariable(Class cls, const char* name);
OBJC_EXPORT Ivar* class_copyIvarList(Class cls, unsigned* outCount);
OBJC_EXPORT const char* ivar_getName(Ivar ivar);
OBJC_EXPORT const char* ivar_getTypeEncoding(Ivar ivar);
OBJC_EXPORT ptrdiff_t ivar_getOffset(Ivar ivar);
OBJC_EXPORT id object_getIvar(id object, Ivar ivar);
OBJC_EXPORT void object_setIvar(id object, Ivar ivar, id value);

// Associations
OBJC_EXPORT void objc_setAssociatedObject(id object, const void* key, id value, objc_AssociationPolicy policy);
OBJC_EXPORT id objc_getAssociatedObject(id object, const void* key);
OBJC_EXPORT void objc_removeAssociatedObjects(id object);

// Reference counting
OBJC_EXPORT id objc_retain(id object);
OBJC_EXPORT void objc_release(id object);
OBJC_EXPORT id objc_autorelease(id object);
OBJC_EXPORT void* objc_autoreleasePoolPush(void);
OBJC_EXPORT void objc_autoreleasePoolPop(void* token);

}  // extern "C"
