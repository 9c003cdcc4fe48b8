// A fresh, empty device folder for one test: made in the temporary folder,
// set as this process's device (and so inherited by the processes it starts),
// removed again at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "Foundation/DevicePath.h"

namespace testing_support {

class DeviceFolder {
public:
    DeviceFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wendlow-device-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        device::setRoot(root_);
    }
    ~DeviceFolder() {
        device::setRoot({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The host path of a device path ("/var/jb/x" -> <root>/var/jb/x), without any checks.
    std::filesystem::path host(std::string_view devicePath) const {
        return root_ / std::filesystem::path(std::string(devicePath)).relative_path();
    }

    // Writes a file at a device path, making its folders.
    void write(std::string_view devicePath, std::string_view contents) const {
        auto path = host(devicePath);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

    std::string read(std::string_view devicePath) const {
        std::ifstream in(host(devicePath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root_;
};

}  // namespace testing_support
