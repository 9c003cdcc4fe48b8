// Property-list bytes through every reader of the system: the check alone,
// Foundation's reader (and its writers, and the reader again on what they
// wrote) and the command line's conversion to JSON. Where the one-pass reader
// of the plain form takes the bytes, the general reader must make the same,
// and a new version read through its changed value what a whole reading makes.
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
        // The one-pass reader within its own limits, and past them once the check has passed the bytes.
        id general = nullptr;
        std::string fromGeneral;
        for (id plain : {ns::plainPropertyListFromBytes(bytes), ns::plainPropertyListFromCheckedBytes(bytes)}) {
            if (!plain) continue;
            if (!general) {
                general = ns::generalPropertyListFromBytes(bytes);
                if (!general || !ns::propertyListToFileBytes(general, fromGeneral))
                    std::abort();  // the two readers disagree
            }
            std::string fromPlain;
            if (!ns::propertyListToFileBytes(plain, fromPlain) || fromPlain != fromGeneral)
                std::abort();  // the two readers disagree
        }
        // Two versions of one file, as a reload reads them: the bytes before
        // the first NUL and those after it, or else the bytes and the bytes
        // with their middle one changed. Read through the changed value, the
        // second must be what a whole reading makes of it.
        std::string before = bytes, after = bytes;
        if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) {
            before = bytes.substr(0, nul);
            after = bytes.substr(nul + 1);
        } else if (!after.empty()) {
            after[after.size() / 2] = static_cast<char>(after[after.size() / 2] ^ 1);
        }
        id through = ns::plainPropertyListThroughVersions({before, after});
        id whole = ns::plainPropertyListFromBytes(after);
        std::string fromThrough, fromWhole;
        if ((through != nullptr) != (whole != nullptr) ||
            (whole && (!ns::propertyListToFileBytes(through, fromThrough) ||
                       !ns::propertyListToFileBytes(whole, fromWhole) || fromThrough != fromWhole)))
            std::abort();  // a reload read a new version otherwise than a whole reading
    }
    std::string problem;
    if (auto json = device::plistBytesToJson(bytes, &problem)) (void)json->dump();
    return 0;
}
