// The library's start: every Foundation class is registered here, from one
// constructor, superclasses before their subclasses.
#include <cstdio>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace ns::detail {

void makeImmortal(id object) {
    // Matches the runtime's threshold: counts this high are never changed.
    if (object) object->retainCount_.store(std::int64_t{1} << 62, std::memory_order_relaxed);
}

bool isKind(id object, Class cls) {
    if (!object || !cls) return false;
    for (Class c = object_getClass(object); c; c = class_getSuperclass(c)) {
        if (c == cls) return true;
    }
    return false;
}

void logf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string line = ns::formatTextV(format, arguments);
    va_end(arguments);
    ns::systemLog(line);
}

}  // namespace ns::detail

namespace {

void registerFoundation() {
    using namespace ns::detail;
    classes().NSObject = objc_getClass("NSObject");
    registerObjectAdditions();
    registerStrings();
    registerNumbers();
    registerDates();
    registerData();
    registerArrays();
    registerDictionaries();
    registerProcessInfo();
    registerBundles();
    registerFileManager();
    registerTasks();
}

}  // namespace

__attribute__((constructor)) static void startFoundation() {
    try {
        registerFoundation();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Foundation: cannot register its classes: %s\n", e.what());
    }
}
