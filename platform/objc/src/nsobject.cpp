// NSObject, the root class: creation, identity, introspection and the
// reference-counting messages. Foundation adds description and key-value
// access on top.
#include "internal.h"

namespace {

using objc::send;

// The receiver arrives as `self`, so this one function makes instances of whichever subclass was
// sent the message. The zero asks for no extra bytes behind the instance.
id root_alloc(Class self, SEL) { return class_createInstance(self, 0); }
// The zone argument is accepted and ignored, so the result is the same as from `alloc`.
id root_allocWithZone(Class self, SEL, void*) { return class_createInstance(self, 0); }
// [[self alloc] init], through messages, so a class's own alloc and init take part.
id root_newObject(Class self, SEL) { return send<id>(send<id>(reinterpret_cast<id>(self), OBJC_SEL("alloc")), OBJC_SEL("init")); }
Class root_classOfClass(Class self, SEL) { return self; }
Class root_superclassOfClass(Class self, SEL) { return class_getSuperclass(self); }
bool root_instancesRespond(Class self, SEL, SEL selector) { return class_respondsToSelector(self, selector); }
// A class object's own methods are found through its metaclass, so the search starts at the class
// of `self`. `root_instancesRespond` starts at `self` instead and so answers for instances.
bool root_classRespondsTo(Class self, SEL, SEL selector) {
    return class_respondsToSelector(object_getClass(reinterpret_cast<id>(self)), selector);
}

id root_init(id self, SEL) { return self; }
// The object is gone after this call, so an overriding dealloc has to send dealloc to super as its
// last step.
void root_dealloc(id self, SEL) { object_dispose(self); }
Class root_classOf(id self, SEL) { return object_getClass(self); }
Class root_superclassOf(id self, SEL) { return class_getSuperclass(object_getClass(self)); }
id root_selfOf(id self, SEL) { return self; }

// Climbs from the object's own class to the root and stops at the first match; a null `cls`
// matches nothing, as the loop ends before comparing null. For a class object the climb runs
// through the metaclasses and, above the root metaclass, reaches NSObject itself.
bool root_isKindOfClass(id self, SEL, Class cls) {
    for (Class c = object_getClass(self); c; c = class_getSuperclass(c)) {
        if (c == cls) return true;
    }
    return false;
}
bool root_isMemberOfClass(id self, SEL, Class cls) { return object_getClass(self) == cls; }
bool root_respondsToSelector(id self, SEL, SEL selector) { return class_respondsToSelector(object_getClass(self), selector); }
// Equality is identity and the hash is the address, so equal objects hash alike. A class that
// overrides one has to override the other to keep that true.
bool root_isEqual(id self, SEL, id other) { return self == other; }
unsigned long root_hash(id self, SEL) { return reinterpret_cast<unsigned long>(self); }
bool root_isProxy(id, SEL) { return false; }

id root_retain(id self, SEL) { return objc_retain(self); }
void root_release(id self, SEL) { objc_release(self); }
id root_autorelease(id self, SEL) { return objc_autorelease(self); }
unsigned long root_retainCount(id self, SEL) { return objc_retainCount(self); }
// The table below registers no copyWithZone:, so a class that neither defines nor inherits one
// raises the unrecognized selector exception here.
id root_copy(id self, SEL) { return send<id>(self, OBJC_SEL("copyWithZone:"), static_cast<void*>(nullptr)); }
id root_mutableCopy(id self, SEL) { return send<id>(self, OBJC_SEL("mutableCopyWithZone:"), static_cast<void*>(nullptr)); }

// The send is typed as taking no arguments and returning an id, so `selector` should name a method
// of that shape.
id root_performSelector(id self, SEL, SEL selector) { return send<id>(self, selector); }
id root_performSelectorWith(id self, SEL, SEL selector, id object) { return send<id>(self, selector, object); }
void root_doesNotRecognizeSelector(id self, SEL, SEL selector) { objc::detail::unrecognizedSelector(self, selector); }

}  // namespace

namespace objc::detail {

// The null superclass makes this the root, where every climb along `superclass` ends.
void registerRootClass() {
    ClassBuilder<NSObject> root("NSObject", static_cast<Class>(nullptr));
    // The class-side entries matter even where an instance method has the same name: the root
    // metaclass inherits from the root class, so without its own `class`, a class object would
    // reach `root_classOf` and get its metaclass back.
    root.classMethod("alloc", root_alloc)
        .classMethod("allocWithZone:", root_allocWithZone)
        .classMethod("new", root_newObject)
        .classMethod("class", root_classOfClass)
        .classMethod("superclass", root_superclassOfClass)
        .classMethod("instancesRespondToSelector:", root_instancesRespond)
        .classMethod("respondsToSelector:", root_classRespondsTo)
        .method("init", root_init)
        .method("dealloc", root_dealloc)
        .method("class", root_classOf)
        .method("superclass", root_superclassOf)
        .method("self", root_selfOf)
        .method("isKindOfClass:", root_isKindOfClass)
        .method("isMemberOfClass:", root_isMemberOfClass)
        .method("respondsToSelector:", root_respondsToSelector)
        .method("isEqual:", root_isEqual)
        .method("hash", root_hash)
        .method("isProxy", root_isProxy)
        .method("retain", root_retain)
        .method("release", root_release)
        .method("autorelease", root_autorelease)
        .method("retainCount", root_retainCount)
        .method("copy", root_copy)
        .method("mutableCopy", root_mutableCopy)
        .method("performSelector:", root_performSelector)
        .method("performSelector:withObject:", root_performSelectorWith)
        .method("doesNotRecognizeSelector:", root_doesNotRecognizeSelector);
    root.registerClass();
}

}  // namespace objc::detail

// The root class exists before any library that links the runtime starts.
__attribute__((constructor(101))) static void registerNSObject() { objc::detail::registerRootClass(); }
