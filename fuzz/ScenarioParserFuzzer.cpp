// Scenario files as `wendlow-sim run` reads them.
#include <cstdint>
#include <string>

#include "Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)sim::parseText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.scenario");
    } catch (const std::exception&) {
        // A refused scenario is a clean answer.
    }
    return 0;
}
