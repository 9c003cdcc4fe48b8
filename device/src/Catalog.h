// What is installed on a device folder: every bundle that a process can be
// started from, found by walking the places iOS keeps them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace device {

struct BundleEntry {
    std::string name;         // display name ("Notes")
    std::string executable;   // CFBundleExecutable ("Notes")
    std::string bundleId;     // CFBundleIdentifier
    std::string launchPath;   // device path of the executable
    std::string bundlePath;   // device path of the .app / .appex folder
    std::string kind;         // WendlowProcessKind: app, springboard, settings, service, extension, fileprovider
};

// The Info.plist of a bundle folder (host path) as JSON, or nothing.
std::optional<nlohmann::json> readInfoPlist(const std::filesystem::path& bundleFolder);

// Every bundle on the device, in a stable order (system first, then containers by name).
std::vector<BundleEntry> scanBundles(const std::filesystem::path& deviceFolder);

// The bundle that holds the executable at a device launch path.
std::optional<BundleEntry> bundleForLaunchPath(const std::filesystem::path& deviceFolder,
                                              const std::string& launchPath);

// Why a device path may not be started (empty when it may): it must be
// absolute, with no "." or ".." part, and its folder must lie in the device
// however links in it point.
std::string launchPathProblem(const std::filesystem::path& deviceFolder, const std::string& launchPath);

// Finds a bundle by identifier, display name or executable name (exact first, then ignoring case).
std::optional<BundleEntry> findBundle(const std::vector<BundleEntry>& bundles, const std::string& what);

}  // namespace device
