// HBPreferences: the message interface of the preference store.
#include "Cephei/HBPreferences.h"

#include "Foundation/NSCollections.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSString.h"
#include "PreferenceStore.h"
#include "objc/define.h"

using cephei::PreferenceStore;

// Keys are read in place (ns::textView): a store only looks a key up, or
// makes its own string of it before anything else runs.

namespace {

// Objects with equal identifiers end up pointing at the same store, so a write through one is seen
// by the others.
id initWithIdentifier(HBPreferences* self, SEL, id identifier) {
    if (!ns::isString(identifier)) {
        // A failed init gives up the reference that alloc returned, since the caller gets only nil
        // back.
        objc_release(self);
        return nil;
    }
    self->store = &PreferenceStore::forIdentifier(ns::text(identifier));
    return self;
}

id identifier(HBPreferences* self, SEL) {
    // The store is null until initWithIdentifier: succeeds, which is why the methods here test it
    // before use.
    return self->store ? ns::string(self->store->identifier()) : nil;
}

// The store keeps this pointer and writes through it after later changes, so the variable must
// stay valid until the process ends. A null pointer is ignored.
void registerBool(HBPreferences* self, SEL, bool* variable, bool fallback, id key) {
    if (self->store) self->store->bindBool(variable, fallback, ns::text(key));
}

void registerInteger(HBPreferences* self, SEL, NSInteger* variable, NSInteger fallback, id key) {
    if (self->store) self->store->bindInteger(variable, fallback, ns::text(key));
}

// On a change the store releases what the variable held and retains the new value, so the variable
// must start as nil or as a reference it owns.
void registerObject(HBPreferences* self, SEL, id* variable, id fallback, id key) {
    if (self->store) self->store->bindObject(variable, fallback, ns::text(key));
}

id objectForKey(HBPreferences* self, SEL, id key) {
    return self->store ? self->store->object(ns::textView(key)) : nil;
}

// Typed reads fetch the object and convert it, so a missing key and a value that is neither number
// nor string both give the fallback.
bool boolForKeyDefault(HBPreferences* self, SEL, id key, bool fallback) {
    return cephei::boolFrom(objectForKey(self, nullptr, key), fallback);
}

bool boolForKey(HBPreferences* self, SEL, id key) { return boolForKeyDefault(self, nullptr, key, false); }

// With a fallback of 3, a stored "7" reads as 7, while a stored array or an absent key reads as 3.
NSInteger integerForKeyDefault(HBPreferences* self, SEL, id key, NSInteger fallback) {
    return cephei::integerFrom(objectForKey(self, nullptr, key), fallback);
}

NSInteger integerForKey(HBPreferences* self, SEL, id key) { return integerForKeyDefault(self, nullptr, key, 0); }

id dictionaryRepresentation(HBPreferences* self, SEL) {
    // Without a store the caller still gets a dictionary, not nil.
    return self->store ? self->store->snapshot() : ns::dictionary();
}

// The typed setters also come through here, so a key that is not a string is ignored for them too.
// A nil value removes the key. The store updates its bound variables before this returns.
void setObjectForKey(HBPreferences* self, SEL, id value, id key) {
    if (self->store && ns::isString(key)) self->store->setObject(ns::textView(key), value);
}

void setBoolForKey(HBPreferences* self, SEL, bool value, id key) { setObjectForKey(self, nullptr, ns::number(value), key); }

void setIntegerForKey(HBPreferences* self, SEL, NSInteger value, id key) {
    setObjectForKey(self, nullptr, ns::number(static_cast<std::int64_t>(value)), key);
}

void removeObjectForKey(HBPreferences* self, SEL, id key) {
    if (self->store && ns::isString(key)) self->store->remove(ns::textView(key));
}

// Each function's parameters after the selector must match the order and types of the arguments
// its selector takes. The subscript selectors share the plain functions, so both spellings behave
// alike.
void registerHBPreferences() {
    objc::ClassBuilder<HBPreferences>("HBPreferences", "NSObject")
        .method("initWithIdentifier:", initWithIdentifier)
        .method("identifier", identifier)
        .method("registerBool:default:forKey:", registerBool)
        .method("registerInteger:default:forKey:", registerInteger)
        .method("registerObject:default:forKey:", registerObject)
        .method("objectForKey:", objectForKey)
        .method("objectForKeyedSubscript:", objectForKey)
        .method("boolForKey:", boolForKey)
        .method("boolForKey:default:", boolForKeyDefault)
        .method("integerForKey:", integerForKey)
        .method("integerForKey:default:", integerForKeyDefault)
        .method("dictionaryRepresentation", dictionaryRepresentation)
        .method("setObject:forKey:", setObjectForKey)
        .method("setObject:forKeyedSubscript:", setObjectForKey)
        .method("setBool:forKey:", setBoolForKey)
        .method("setInteger:forKey:", setIntegerForKey)
        .method("removeObjectForKey:", removeObjectForKey)
        .registerClass();
}

}  // namespace

// Registers the class when the library loads, before code that looks it up by name can need it.
__attribute__((constructor)) static void registerCepheiClasses() { registerHBPreferences(); }
