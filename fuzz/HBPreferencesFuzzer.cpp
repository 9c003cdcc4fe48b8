// The preference store of a tweak reading its domain file.
#include <cstdint>

#include "Cephei/HBPreferences.h"
#include "Foundation/Foundation.h"
#include "FuzzDevice.h"
#include "objc/define.h"

using objc::send;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::writeDomainFile("com.fuzz.store", data, size);
    objc::AutoreleasePool pool;
    // One store for the run, as in a process: it reads the file afresh whenever the file changed.
    static objc::Strong<> owned =
        objc::adopt(send<id>(objc::alloc("HBPreferences"), "initWithIdentifier:", ns::string("com.fuzz.store")));
    id store = owned.get();
    (void)send<id>(store, "objectForKey:", ns::string("enabled"));
    (void)send<bool>(store, "boolForKey:default:", ns::string("enabled"), true);
    (void)send<id>(store, "dictionaryRepresentation");
    return 0;
}
