// The object runtime's C interface: classes, selectors, methods, properties,
// instance variables, associations and reference counting, under the names
// and signatures a tweak expects to find on the phone.
#pragma once

#include <cstddef>
#include <cstdint>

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

inline constexpr std::nullptr_t nil = nullptr;

struct objc_property_attribute_t {
    const char* name;
    const char* value;
};

// Association policies, numbered as on the phone.
enum objc_AssociationPolicy : std::uintptr_t {
    OBJC_ASSOCIATION_ASSIGN = 0,
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
    OBJC_ASSOCIATION_COPY_NONATOMIC = 3,
    OBJC_ASSOCIATION_RETAIN = 01401,
    OBJC_ASSOCIATION_COPY = 01403,
};

extern "C" {

// Classes
Class objc_getClass(const char* name);
Class objc_lookUpClass(const char* name);
Class objc_getMetaClass(const char* name);
Class object_getClass(id object);
Class object_setClass(id object, Class cls);
const char* object_getClassName(id object);
Class class_getSuperclass(Class cls);
const char* class_getName(Class cls);
BOOL class_isMetaClass(Class cls);
std::size_t class_getInstanceSize(Class cls);
Class* objc_copyClassList(unsigned* outCount);

Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extraBytes);
void objc_registerClassPair(Class cls);

// Instances
id class_createInstance(Class cls, std::size_t extraBytes);
id object_dispose(id object);

// Selectors
SEL sel_registerName(const char* name);
SEL sel_getUid(const char* name);
const char* sel_getName(SEL sel);
BOOL sel_isEqual(SEL a, SEL b);

// Methods
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types);
Method class_getInstanceMethod(Class cls, SEL name);
Method class_getClassMethod(Class cls, SEL name);
IMP class_getMethodImplementation(Class cls, SEL name);
BOOL class_respondsToSelector(Class cls, SEL name);
Method* class_copyMethodList(Class cls, unsigned* outCount);
SEL method_getName(Method m);
IMP method_getImplementation(Method m);
IMP method_setImplementation(Method m, IMP imp);
const char* method_getTypeEncoding(Method m);
void method_exchangeImplementations(Method a, Method b);

// Properties
BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes,
                       unsigned count);
objc_property_t class_getProperty(Class cls, const char* name);
objc_property_t* class_copyPropertyList(Class cls, unsigned* outCount);
const char* property_getName(objc_property_t property);
const char* property_getAttributes(objc_property_t property);
char* property_copyAttributeValue(objc_property_t property, const char* attributeName);

// Instance variables
BOOL class_addIvar(Class cls, const char* name, std::size_t size, std::uint8_t alignmentLog2,
                   const char* types);
Ivar class_getInstanceVariable(Class cls, const char* name);
Ivar* class_copyIvarList(Class cls, unsigned* outCount);
const char* ivar_getName(Ivar ivar);
const char* ivar_getTypeEncoding(Ivar ivar);
std::ptrdiff_t ivar_getOffset(Ivar ivar);
id object_getIvar(id object, Ivar ivar);
void object_setIvar(id object, Ivar ivar, id value);

// Associations
void objc_setAssociatedObject(id object, const void* key, id value, objc_AssociationPolicy policy);
id objc_getAssociatedObject(id object, const void* key);
void objc_removeAssociatedObjects(id object);

// Reference counting
id objc_retain(id object);
void objc_release(id object);
id objc_autorelease(id object);
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* token);
std::uintptr_t objc_retainCount(id object);

// Live objects, for leak checks in tests and in the device's own diagnostics.
std::int64_t objc_liveObjectCount(void);

}  // extern "C"
