// Blocks are instances of a runtime class, so they can be retained, released
// and stored like any other object.
#include <cstdio>

#include "internal.h"
#include "objc/block.h"

namespace objc::detail {

Class blockClassObject = nullptr;

namespace {
Class blockClass() {
    static Class cls = [] {
        ClassBuilder<NSBlock> builder("__NSMallocBlock__", "NSObject");
        builder.method("copy", +[](id self, SEL) -> id { return objc_retain(self); });
        Class made = builder.registerClass();
        blockClassObject = made;
        return made;
    }();
    return cls;
}
}  // namespace

void notABlock(id object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(object));
    throw Exception("NSInvalidArgumentException",
                    std::string(object_getClassName(object)) + " " + address + " is not a block and cannot be invoked");
}

id allocateBlock() { return class_createInstance(blockClass(), 0); }

void blockSignatureMismatch(const char* blockSignature, const char* callSignature) {
    throw Exception("NSInvalidArgumentException", std::string("block has signature \"") + blockSignature +
                                                       "\" but was called as \"" + callSignature + "\"");
}

}  // namespace objc::detail
