// Property-list bytes through every reader of the system: the check alone,
// Foundation's reader (and its writers, and the reader again on what they
// wrote) and the command line's conversion to JSON. Where the one-pass reader
// of the plain form takes the bytes, the general reader must make the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Domains.h"
#include "Foundation/Foundation.h"
#include "domainfile/PropertyListCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    domainfile::checkPropertyList(bytes, nullptr);
    {
        objc::AutoreleasePool pool;
        std::string error;
        id object = ns::propertyListFromBytes(bytes, &error);
        std::string xml, file;
        if (object) ns::propertyListToXml(object, xml);
        // What a rewrite would store, read again as the next launch would.
        if (object && ns::propertyListToFileBytes(object, file)) (void)ns::propertyListFromBytes(file);
        if (id plain = ns::plainPropertyListFromBytes(bytes)) {
            id general = ns::generalPropertyListFromBytes(bytes);
            std::string fromPlain, fromGeneral;
            if (!general || !ns::propertyListToFileBytes(plain, fromPlain) ||
                !ns::propertyListToFileBytes(general, fromGeneral) || fromPlain != fromGeneral)
                std::abort();  // the two readers disagree
        }
    }
    std::string problem;
    if (auto json = device::plistBytesToJson(bytes, &problem)) (void)json->dump();
    return 0;
}
