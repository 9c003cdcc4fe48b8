// What the host watches while the loader brings tweaks in: every class
// extension made outside a method replacement's own work, and every file the
// tweaks' constructors open or look at. The host executable defines the
// runtime, substrate, dlopen and file functions itself (they forward to the
// real ones), so the tweak's calls land here first.
#pragma once

#include <string>
#include <vector>

namespace host {

struct Extension {
    std::string kind;  // "property", "added" or "replaced"
    std::string className;
    std::string name;
    std::string detail;  // type encoding or property attributes
};

// `wholeStartUp`: file accesses are noted from here on, the loader's own
// included, not only while a library is being loaded.
void startRecording(bool wholeStartUp = false);
void stopRecording();
const std::vector<Extension>& recordedExtensions();
// Paths opened or looked up while a library was being loaded (its constructors running).
std::vector<std::string> recordedFileAccesses();

}  // namespace host
