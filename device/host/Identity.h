// Who this app host is: it was started with the device launch path as argv[0],
// and the bundle that holds that executable says the rest.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

struct Identity {
    std::string launchPath;   // device path ("/Applications/Preferences.app/Preferences")
    std::string executable;   // last path component
    std::string bundleId;     // CFBundleIdentifier, empty without one
    std::string name;         // display name
    std::string kind;         // app, springboard, settings, service, extension, fileprovider
    std::filesystem::path deviceFolder;
    std::filesystem::path bundleFolder;  // host path
    nlohmann::json screens;   // Screens.json, {} when the bundle has none
    int layoutDirection = 0;  // 1: right-to-left
};

// Reads the identity, or throws with the reason.
Identity identify(const std::string& argv0);

}  // namespace host
