// Runtime-made classes of the settings bundle: owning properties kept in
// instance variables named after them with a leading underscore, as the
// compiler would lay out `@property (nonatomic, strong)`.
#pragma once

#include <initializer_list>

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
// and a property declaration "T@\"Class\",&,N,V_name".
void addOwnedProperties(Class cls, std::initializer_list<OwnedProperty> properties);

// The object in a named instance variable of `self` (+0), and its replacement
// with a retained value; for the storage the accessors above read and write.
id ivarValue(id self, const char* ivarName);
void setIvarValue(id self, const char* ivarName, id value);

// Releases every owned property of `cls` in `self`: what dealloc does before [super dealloc].
void releaseOwnedProperties(id self, Class cls);

}  // namespace wendlowprefs
