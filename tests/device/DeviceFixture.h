// Fixtures for device tests: a fresh device per test (optionally with the
// build installed into it), and small readers of what its processes left.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TempFolder.h"
#include "device/Device.h"

using testing_support::TempFolder;

// Shuts a device booted on a given folder down at the end of a test, whatever happens in it.
struct ShutDownAtEnd {
    device::Device& device;
    ~ShutDownAtEnd() { device.shutdown(); }
};

// argv[0] of a running process, as the OS holds it.
inline std::string argv0Of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg0;
    std::getline(in, arg0, '\0');
    return arg0;
}

class BootedDevice : public ::testing::Test {
protected:
    void SetUp() override { phone_.emplace(device::Device::boot()); }
    void TearDown() override { phone_.reset(); }
    device::Device& phone() { return *phone_; }
    std::filesystem::path host(const std::string& devicePath) {
        return phone().folder() / std::filesystem::path(devicePath).relative_path();
    }

private:
    std::optional<device::Device> phone_;
};

// A device with this build installed as the package would be.
class InstalledDevice : public BootedDevice {
protected:
    void SetUp() override {
        BootedDevice::SetUp();
        phone().install(WENDLOW_BUILD_DIR);
    }
};

inline const char* kSettingsFile = "/var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist";
