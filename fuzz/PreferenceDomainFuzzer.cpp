// A domain file as a process reads it at launch and before its first write.
#include <cstdint>

#include "Foundation/Foundation.h"
#include "FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::writeDomainFile("com.fuzz.domain", data, size);
    objc::AutoreleasePool pool;
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.fuzz.domain");
    (void)domain.snapshot();
    (void)domain.object("enabled");
    return 0;
}
