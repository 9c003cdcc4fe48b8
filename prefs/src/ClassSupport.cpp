// Owned-property plumbing for the bundle's runtime-made classes.
#include "ClassSupport.h"

namespace wendlowprefs {

namespace {

// Every owned property of the bundle's classes, for the accessors (which find
// their instance variable by selector) and for dealloc. The two classes have
// eight properties between them and live for the life of the process, so
// does this table; it is written only while the bundle loads.
struct OwnedPropertyRecord {
    Class owner;
    SEL getter;
    SEL setter;
    const char* ivarName;
};
constexpr unsigned kMaxOwnedProperties = 32;
OwnedPropertyRecord records[kMaxOwnedProperties];
unsigned recordCount = 0;

const char* ivarNameFor(SEL cmd) {
    for (unsigned i = 0; i < recordCount; ++i) {
        if (records[i].getter == cmd || records[i].setter == cmd) return records[i].ivarName;
    }
    return nullptr;
}

id getProperty(id self, SEL cmd) { return ivarValue(self, ivarNameFor(cmd)); }

void setProperty(id self, SEL cmd, id value) { setIvarValue(self, ivarNameFor(cmd), value); }

}  // namespace

id ivarValue(id self, const char* ivarName) {
    if (!self || !ivarName) return nil;
    return object_getIvar(self, class_getInstanceVariable(object_getClass(self), ivarName));
}

void setIvarValue(id self, const char* ivarName, id value) {
    if (!self || !ivarName) return;
    Ivar ivar = class_getInstanceVariable(object_getClass(self), ivarName);
    if (!ivar) return;
    id old = object_getIvar(self, ivar);
    object_setIvar(self, ivar, objc_retain(value));
    objc_release(old);
}

void addOwnedProperties(Class cls, const OwnedProperty* properties, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const OwnedProperty& p = properties[i];
        if (recordCount == kMaxOwnedProperties) return;  // more than the bundle has: a programming error
        class_addIvar(cls, p.ivarName, sizeof(id), 3, "@");
        objc::addMethod(cls, p.name, getProperty);
        objc::addMethod(cls, p.setter, setProperty);

        // The runtime copies the attributes: the type only needs to outlive the call.
        char type[128];  // @"ClassName"
        unsigned length = 0;
        type[length++] = '@';
        type[length++] = '"';
        for (const char* c = p.className; *c && length < sizeof type - 2; ++c) type[length++] = *c;
        type[length++] = '"';
        type[length] = '\0';
        objc_property_attribute_t attributes[] = {{"T", type}, {"&", ""}, {"N", ""}, {"V", p.ivarName}};
        class_addProperty(cls, p.name, attributes, 4);

        records[recordCount++] = {cls, sel_registerName(p.name), sel_registerName(p.setter), p.ivarName};
    }
}

void releaseOwnedProperties(id self, Class cls) {
    for (unsigned i = 0; i < recordCount; ++i) {
        if (records[i].owner == cls) setIvarValue(self, records[i].ivarName, nil);
    }
}

bool isStringObject(id object) {
    // The class found once, as the phone's class references are bound once at load.
    return object &&
           objc::send<bool>(object, OBJC_SEL("isKindOfClass:"), reinterpret_cast<Class>(OBJC_CLASS("NSString")));
}

bool isString(id object, id other) {
    return isStringObject(object) && objc::send<bool>(object, OBJC_SEL("isEqualToString:"), other);
}

}  // namespace wendlowprefs
