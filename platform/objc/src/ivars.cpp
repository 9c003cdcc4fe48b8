// Instance variables: laid out after the superclass's storage when a class is
// made at run time, or declared over members of a C++ storage struct.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "internal.h"

using namespace objc::detail;

namespace {

// The name is measured once by the caller: a lookup walks the ivars of every
// class up the chain, and most differ from it in length already.
objc_ivar* findOwnIvar(Class cls, std::string_view name) {
    for (auto& ivar : cls->ivars) {
        if (ivar->name == name) return ivar.get();
    }
    return nullptr;
}

}  // namespace

extern "C" {

BOOL class_addIvar(Class cls, const char* name, std::size_t size, std::uint8_t alignmentLog2, const char* types) {
    if (!cls || !name || cls->registered || cls->isMeta) return false;
    std::lock_guard guard(runtimeLock());
    if (findOwnIvar(cls, name)) return false;
    std::size_t alignment = std::size_t{1} << alignmentLog2;
    std::size_t offset = (cls->instanceSize + alignment - 1) & ~(alignment - 1);
    cls->ivars.push_back(std::make_unique<objc_ivar>(objc_ivar{name, types ? types : "", static_cast<std::ptrdiff_t>(offset)}));
    cls->instanceSize = offset + size;
    if (alignment > cls->alignment) cls->alignment = static_cast<std::uint32_t>(alignment);
    return true;
}

Ivar class_getInstanceVariable(Class cls, const char* name) {
    if (!name) return nullptr;
    const std::string_view wanted(name);
    std::lock_guard guard(runtimeLock());
    for (Class c = cls; c; c = c->superclass) {
        if (objc_ivar* ivar = findOwnIvar(c, wanted)) return ivar;
    }
    return nullptr;
}

Ivar* class_copyIvarList(Class cls, unsigned* outCount) {
    if (outCount) *outCount = 0;
    if (!cls) return nullptr;
    std::lock_guard guard(runtimeLock());
    std::size_t n = cls->ivars.size();
    if (outCount) *outCount = static_cast<unsigned>(n);
    if (n == 0) return nullptr;
    auto* list = static_cast<Ivar*>(std::calloc(n + 1, sizeof(Ivar)));
    for (std::size_t i = 0; i < n; ++i) list[i] = cls->ivars[i].get();
    return list;
}

const char* ivar_getName(Ivar ivar) { return ivar ? ivar->name.c_str() : nullptr; }
const char* ivar_getTypeEncoding(Ivar ivar) { return ivar ? ivar->types.c_str() : nullptr; }
std::ptrdiff_t ivar_getOffset(Ivar ivar) { return ivar ? ivar->offset : 0; }

id object_getIvar(id object, Ivar ivar) {
    if (!object || !ivar) return nullptr;
    id value;
    std::memcpy(&value, reinterpret_cast<char*>(object) + ivar->offset, sizeof value);
    return value;
}

void object_setIvar(id object, Ivar ivar, id value) {
    if (!object || !ivar) return;
    std::memcpy(reinterpret_cast<char*>(object) + ivar->offset, &value, sizeof value);
}

}  // extern "C"

namespace objc {

void declareIvar(Class cls, const char* name, std::ptrdiff_t offset, const char* types) {
    if (!cls || !name) return;
    std::lock_guard guard(runtimeLock());
    if (findOwnIvar(cls, name)) return;
    cls->ivars.push_back(std::make_unique<objc_ivar>(objc_ivar{name, types ? types : "", offset}));
}

}  // namespace objc
