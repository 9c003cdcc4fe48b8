// A device folder for a whole fuzzing run, made once and removed at exit, and
// the domain file every input is written to.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Foundation/DevicePath.h"

namespace fuzzing {

inline const std::filesystem::path& deviceFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "wendlow-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        device::setRoot(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(deviceFolder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Writes the input as the domain's file (a new file each time, so readers see a change).
inline void writeDomainFile(const std::string& domain, const uint8_t* data, size_t size) {
    const auto folder = deviceFolder() / "var/jb/var/mobile/Library/Preferences";
    std::filesystem::create_directories(folder);
    const auto file = folder / (domain + ".plist");
    const auto temporary = folder / ("." + domain + ".plist.input");
    std::ofstream(temporary, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
    std::filesystem::rename(temporary, file);
}

}  // namespace fuzzing
