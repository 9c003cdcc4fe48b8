// What Foundation adds to the root class: descriptions and key-value coding.
//
// valueForKey: follows the phone's search: the getters get<Key>, <key>,
// is<Key>, _<key>, then the instance variables _<key>, _is<Key>, <key>,
// is<Key>. Scalar results are boxed in NSNumber by the method's (or the
// variable's) type encoding. setValue:forKey: looks for set<Key>: and
// _set<Key>:, then the same instance variables.
#include <cstdio>
#include <cstring>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using objc::send;
using namespace ns::detail;

// Changes just the first byte, and just when it is a to z: "name" gives "Name", while "URL", "_x"
// and a key that starts with a multibyte character come back as they were. An empty key stays
// empty.
std::string capitalized(const std::string& key) {
    std::string out = key;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// Ends a failed read by throwing. The noreturn mark is what lets valueForKey finish on this call
// without a return statement after it.
[[noreturn]] void unknownKey(id self, const std::string& key) {
    throw objc::Exception("NSUnknownKeyException",
                          std::string("[<") + object_getClassName(self) + " " + ns::formatText("%p", static_cast<void*>(self)) +
                              "> valueForUndefinedKey:]: this class is not key value coding-compliant for the key " + key +
                              ".");
}

// The C++ type given to send must match the method's real return type, since it decides how the
// result is read back. That is why there is one case per encoding before the widening to int64 or
// double. An object result passes through unboxed, and so does a class, which is itself an object.
id boxedResult(id self, SEL getter, char type) {
    switch (type) {
        case '@': return send<id>(self, getter);
        case '#': return reinterpret_cast<id>(send<Class>(self, getter));
        case 'B': return ns::number(send<bool>(self, getter));
        case 'c': return ns::number(static_cast<std::int64_t>(send<char>(self, getter)));
        case 'C': return ns::number(static_cast<std::int64_t>(send<unsigned char>(self, getter)));
        case 's': return ns::number(static_cast<std::int64_t>(send<short>(self, getter)));
        case 'S': return ns::number(static_cast<std::int64_t>(send<unsigned short>(self, getter)));
        case 'i': return ns::number(static_cast<std::int64_t>(send<int>(self, getter)));
        case 'I': return ns::number(static_cast<std::int64_t>(send<unsigned int>(self, getter)));
        case 'q': return ns::number(static_cast<std::int64_t>(send<long>(self, getter)));
        case 'Q': return ns::number(static_cast<std::int64_t>(send<unsigned long>(self, getter)));
        case 'f': return ns::number(static_cast<double>(send<float>(self, getter)));
        case 'd': return ns::number(send<double>(self, getter));
        // Reached for void methods, structs and pointers, among others. A key that names a void
        // method therefore raises here and does not fall through to the instance variables.
        default:
            throw objc::Exception("NSInvalidArgumentException",
                                  std::string("valueForKey: cannot box a result of type '") + type + "' from -[" +
                                      object_getClassName(self) + " " + sel_getName(getter) + "]");
    }
}

// Copies the bytes at the variable's offset inside the object. T has to have the width the
// encoding stands for, because sizeof T alone decides how much is read. The memcpy avoids reading
// the object's memory through a cast pointer.
template <class T>
T readScalar(id self, Ivar ivar) {
    T value;
    std::memcpy(&value, reinterpret_cast<char*>(self) + ivar_getOffset(ivar), sizeof value);
    return value;
}

// The counterpart of readScalar, with T deduced from the value. Callers cast to the variable's
// exact type first: passing an int64 for an int variable would overwrite the four bytes after it.
template <class T>
void writeScalar(id self, Ivar ivar, T value) {
    std::memcpy(reinterpret_cast<char*>(self) + ivar_getOffset(ivar), &value, sizeof value);
}

// Reads the variable directly, with no message sent. Unlike boxedResult, an encoding outside this
// list gives nil here and not an exception, and a missing encoding is treated the same way.
id boxedIvar(id self, Ivar ivar) {
    const char* types = ivar_getTypeEncoding(ivar);
    switch (types ? types[0] : '?') {
        case '@': return object_getIvar(self, ivar);
        case 'B': return ns::number(readScalar<bool>(self, ivar));
        case 'c': return ns::number(static_cast<std::int64_t>(readScalar<signed char>(self, ivar)));
        case 'i': return ns::number(static_cast<std::int64_t>(readScalar<int>(self, ivar)));
        case 'q': return ns::number(static_cast<std::int64_t>(readScalar<long>(self, ivar)));
        case 'Q': return ns::number(static_cast<std::int64_t>(readScalar<unsigned long>(self, ivar)));
        case 'd': return ns::number(readScalar<double>(self, ivar));
        case 'f': return ns::number(static_cast<double>(readScalar<float>(self, ivar)));
        default: return nullptr;
    }
}

// The key "name" is tried as _name, _isName, name and isName, and the first hit wins. Both the
// read and the write path use this function, so they agree on which variable a key means.
Ivar findKeyIvar(id self, const std::string& key) {
    Class cls = object_getClass(self);
    std::string Key = capitalized(key);
    for (const std::string& name : {"_" + key, "_is" + Key, key, "is" + Key}) {
        if (Ivar ivar = class_getInstanceVariable(cls, name.c_str())) return ivar;
    }
    return nullptr;
}

// A usable getter wins over a variable of the same name, so computed properties and overrides are
// respected. For the key "name" the selectors tried are getName, name, isName and _name.
id valueForKey(id self, SEL, id keyObject) {
    std::string key = ns::text(keyObject);
    std::string Key = capitalized(key);
    Class cls = object_getClass(self);
    for (const std::string& name : {"get" + Key, key, "is" + Key, "_" + key}) {
        SEL getter = sel_registerName(name.c_str());
        if (Method m = class_getInstanceMethod(cls, getter)) {
            // The encoding is expected to hold one character each for the result, self and the
            // selector, as in "i@:". A method with a longer encoding is passed over and the search
            // continues with the next name.
            const char* types = method_getTypeEncoding(m);
            // Only getters: "R@:" with no further arguments.
            if (types && std::strlen(types) == 3) return boxedResult(self, getter, types[0]);
        }
    }
    if (Ivar ivar = findKeyIvar(self, key)) return boxedIvar(self, ivar);
    unknownKey(self, key);
}

// Tries the setters first, so their side effects take place, and writes the variable directly just
// when neither setter exists. A setter that is found settles the matter: it is called or an
// exception is thrown, without a fall back to the variable.
void setValueForKey(id self, SEL, id value, id keyObject) {
    std::string key = ns::text(keyObject);
    std::string Key = capitalized(key);
    Class cls = object_getClass(self);
    for (const std::string& name : {"set" + Key + ":", "_set" + Key + ":"}) {
        SEL setter = sel_registerName(name.c_str());
        Method m = class_getInstanceMethod(cls, setter);
        if (!m) continue;
        const char* types = method_getTypeEncoding(m);
        // In "v@:i" the fourth character, index 3, is the type of the single argument. Another
        // shape becomes '?', which no case below accepts.
        char type = types && std::strlen(types) == 4 ? types[3] : '?';
        // Has to come before the switch: nil can be passed on to an object setter, but there is no
        // number to take out of it for a scalar one.
        if (type != '@' && !value) {
            throw objc::Exception("NSInvalidArgumentException",
                                  std::string("[<") + object_getClassName(self) + "> setNilValueForKey]: could not set nil as the value for the key " + key + ".");
        }
        switch (type) {
            case '@': send<void>(self, setter, value); return;
            case 'B': send<void>(self, setter, ns::boolValue(value)); return;
            // The narrowing casts keep the low bits and do not clamp, so 300 sent to a char setter
            // arrives as 44.
            case 'c': send<void>(self, setter, static_cast<char>(ns::integerValue(value))); return;
            case 'i': send<void>(self, setter, static_cast<int>(ns::integerValue(value))); return;
            case 'I': send<void>(self, setter, static_cast<unsigned int>(ns::integerValue(value))); return;
            case 'q': send<void>(self, setter, static_cast<long>(ns::integerValue(value))); return;
            case 'Q': send<void>(self, setter, static_cast<unsigned long>(ns::integerValue(value))); return;
            case 'f': send<void>(self, setter, static_cast<float>(ns::doubleValue(value))); return;
            case 'd': send<void>(self, setter, ns::doubleValue(value)); return;
            default:
                throw objc::Exception("NSInvalidArgumentException",
                                      "setValue:forKey: cannot unbox a value for -[" + std::string(object_getClassName(self)) +
                                          " " + name + "]");
        }
    }
    if (Ivar ivar = findKeyIvar(self, key)) {
        const char* types = ivar_getTypeEncoding(ivar);
        switch (types ? types[0] : '?') {
            case '@': {
                // The old object is read before the slot is overwritten and released last.
                // Retaining the new value first matters when both are the same object: releasing
                // first could free it before it is stored again.
                id old = object_getIvar(self, ivar);
                object_setIvar(self, ivar, objc_retain(value));
                objc_release(old);
                return;
            }
            case 'B': writeScalar(self, ivar, ns::boolValue(value)); return;
            case 'i': writeScalar(self, ivar, static_cast<int>(ns::integerValue(value))); return;
            case 'q': writeScalar(self, ivar, static_cast<long>(ns::integerValue(value))); return;
            case 'd': writeScalar(self, ivar, ns::doubleValue(value)); return;
            // An encoding not listed above leaves the switch and ends in the unknown-key exception
            // below.
            default: break;
        }
    }
    throw objc::Exception("NSUnknownKeyException",
                          std::string("[<") + object_getClassName(self) +
                              "> setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key " +
                              key + ".");
}

id describeInstance(id self, SEL) {
    return ns::format("<%s: %p>", object_getClassName(self), static_cast<void*>(self));
}

// Goes through a message and not straight to describeInstance, so a class that overrides
// description gets its own text here too.
id debugDescription(id self, SEL) { return send<id>(self, "description"); }

id describeClass(Class self, SEL) { return ns::string(class_getName(self)); }

}  // namespace

namespace ns::detail {

// The root class must already be in classes() when this runs. Adding the methods to the root makes
// them available to its subclasses by inheritance.
void registerObjectAdditions() {
    Class root = classes().NSObject;
    objc::addMethod(root, "description", ::describeInstance);
    objc::addMethod(root, "debugDescription", ::debugDescription);
    objc::addMethod(root, "valueForKey:", ::valueForKey);
    objc::addMethod(root, "setValue:forKey:", ::setValueForKey);
    // Class methods live on the metaclass, which is what object_getClass returns for a class
    // object. The receiver is then the class itself, hence the Class parameter of describeClass.
    objc::addMethod(object_getClass(reinterpret_cast<id>(root)), "description", ::describeClass);
    objc::addMethod(object_getClass(reinterpret_cast<id>(root)), "debugDescription", ::describeClass);
}

}  // namespace ns::detail
