// Blocks are instances of a runtime class, so they can be retained, released
// and stored like any other object.
#include "internal.h"
#include "objc/block.h"

namespace objc::detail {

namespace {
Class blockClass() {
    static Class cls = [] {
        ClassBuilder<NSBlock> builder("__NSMallocBlock__", "NSObject");
        builder.method("copy", +[](id self, SEL) -> id { return objc_retain(self); });
        return builder.registerClass();
    }();
    return cls;
}
}  // namespace

id allocateBlock() { return class_createInstance(blockClass(), 0); }

void blockSignatureMismatch(const char* blockSignature, const char* callSignature) {
    throw Exception("NSInvalidArgumentException", std::string("block has signature \"") + blockSignature +
                                                       "\" but was called as \"" + callSignature + "\"");
}

}  // namespace objc::detail
