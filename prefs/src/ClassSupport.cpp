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
    NamedIvar ivar;
};
constexpr unsigned kMaxOwnedProperties = 32;
OwnedPropertyRecord records[kMaxOwnedProperties];
unsigned recordCount = 0;

NamedIvar* ivarFor(SEL cmd) {
    for (unsigned i = 0; i < recordCount; ++i) {
        if (records[i].getter == cmd || records[i].setter == cmd) return &records[i].ivar;
    }
    return nullptr;
}

id getProperty(id self, SEL cmd) {
    NamedIvar* ivar = ivarFor(cmd);
    return ivar ? ivarValue(self, *ivar) : nil;
}

void setProperty(id self, SEL cmd, id value) {
    if (NamedIvar* ivar = ivarFor(cmd)) setIvarValue(self, *ivar, value);
}

// Looked up at the first use, when the class is registered and its layout
// fixed; racing threads find and store the same one. Not found, it is looked
// for again next time.
Ivar resolved(id self, NamedIvar& named) {
    Ivar ivar = __atomic_load_n(&named.ivar, __ATOMIC_RELAXED);
    if (!ivar) {
        ivar = class_getInstanceVariable(object_getClass(self), named.name);
        if (ivar) __atomic_store_n(&named.ivar, ivar, __ATOMIC_RELAXED);
    }
    return ivar;
}

}  // namespace

id ivarValue(id self, NamedIvar& ivar) {
    if (!self) return nil;
    return object_getIvar(self, resolved(self, ivar));
}

void setIvarValue(id self, NamedIvar& named, id value) {
    if (!self) return;
    Ivar ivar = resolved(self, named);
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

        records[recordCount++] = {cls, sel_registerName(p.name), sel_registerName(p.setter), {p.ivarName}};
    }
}

void releaseOwnedProperties(id self, Class cls) {
    for (unsigned i = 0; i < recordCount; ++i) {
        if (records[i].owner == cls) setIvarValue(self, records[i].ivar, nil);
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
