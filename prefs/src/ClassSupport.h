// Runtime-made classes of the settings bundle: owning properties kept in
// instance variables named after them with a leading underscore, as the
// compiler would lay out `@property (nonatomic, strong)`; and the string tests
// and arrays (@[...] on the phone) that the pane's code needs.
#pragma once

#include "objc/message.h"
#include "objc/runtime.h"

namespace wendlowprefs {

struct OwnedProperty {
    const char* name;       // "preferences"
    const char* setter;     // "setPreferences:"
    const char* ivarName;   // "_preferences"
    const char* className;  // "HBPreferences", for the property's type attribute
};

// Adds an object instance variable per property to a class that is not yet
// registered, with its getter, its setter (retain the new, release the old)
// and a property declaration "T@\"Class\",&,N,V_name". The descriptions must
// live as long as the process (string literals do).
void addOwnedProperties(Class cls, const OwnedProperty* properties, unsigned count);
template <unsigned N>
void addOwnedProperties(Class cls, const OwnedProperty (&properties)[N]) {
    addOwnedProperties(cls, properties, N);
}

// An object instance variable known by its name and looked up by it once, at
// its first use, as compiled code reads an instance variable at an offset it
// learnt once. Kept in a static with a constant name, which needs no guard:
//   static NamedIvar specifiers{"_specifiers"};
// The first object it is used with must have it, and so must every later one
// (one class and its subclasses).
struct NamedIvar {
    const char* name;
    Ivar ivar = nullptr;  // written at the first use
};

// The object in an instance variable of `self` (+0), and its replacement with
// a retained value; for the storage the accessors above read and write.
id ivarValue(id self, NamedIvar& ivar);
void setIvarValue(id self, NamedIvar& ivar, id value);

// Releases every owned property of `cls` in `self`: what dealloc does before [super dealloc].
void releaseOwnedProperties(id self, Class cls);

// Whether `object` is a string; and whether it is one equal to `other`.
bool isStringObject(id object);
bool isString(id object, id other);

// An autoreleased NSArray of `items` (@[...]); none of them may be nil.
template <unsigned N>
id arrayOf(const id (&items)[N]) {
    return objc::send<id>(objc::cls("NSArray"), "arrayWithObjects:count:", &items[0], NSUInteger(N));
}

}  // namespace wendlowprefs
