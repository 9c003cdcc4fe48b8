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

// Where the host runs and what it runs, from its launch path; throws with the
// reason when it cannot run. The bundle's own word comes after the tweaks.
Identity identify(const std::string& argv0);

// The bundle id, name, kind and layout direction, from the main bundle's Info.plist.
void readBundleInfo(Identity& identity);

}  // namespace host
