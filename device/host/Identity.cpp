/*
 * Works out who the host is in two steps that share one Identity. identify needs only argv[0] and
 * the environment: it finds the device folder and the bundle folder, sets the device root and
 * loads Screens.json. readBundleInfo comes later, because it asks the running main bundle, and it
 * uses the executable name and screens that identify left behind.
 */
#include "Identity.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Foundation/DevicePath.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "objc/message.h"

namespace fs = std::filesystem;

namespace host {

namespace {
// Matches a whole language code or one followed by "_" or "-": "ar", "ar_EG" and "ar-EG" pass,
// "arn" does not.
bool rightToLeftRegion(const std::string& region) {
    for (const char* r : {"ar", "he", "fa", "ur"})
        if (region == r || region.rfind(std::string(r) + "_", 0) == 0 || region.rfind(std::string(r) + "-", 0) == 0)
            return true;
    return false;
}
}  // namespace

Identity identify(const std::string& argv0) {
    Identity identity;
    const char* root = std::getenv("WENDLOW_DEVICE_ROOT");
    if (!root || !*root) throw std::runtime_error("WENDLOW_DEVICE_ROOT is not set: an app host runs inside a device");
    identity.deviceFolder = root;
    identity.launchPath = argv0;
    if (identity.launchPath.empty() || identity.launchPath.front() != '/')
        throw std::runtime_error("argv[0] must be the device launch path, got \"" + argv0 + "\"");
    identity.executable = fs::path(identity.launchPath).filename().string();
    // relative_path drops the leading slash; joined with it, the absolute path would replace
    // deviceFolder altogether. "/Applications/Preferences.app/Preferences" gives
    // "<root>/Applications/Preferences.app".
    identity.bundleFolder = identity.deviceFolder / fs::path(identity.launchPath).parent_path().relative_path();
    device::setRoot(identity.deviceFolder);
    std::ifstream screens(identity.bundleFolder / "Screens.json");
    if (screens) {
        // With exceptions off, bad JSON comes back as a discarded value. That and any non-object
        // become {}, which readBundleInfo relies on, since value() throws on anything but an
        // object.
        identity.screens = nlohmann::json::parse(screens, nullptr, false);
        if (identity.screens.is_discarded() || !identity.screens.is_object()) identity.screens = nlohmann::json::object();
    } else {
        identity.screens = nlohmann::json::object();
    }
    return identity;
}

void readBundleInfo(Identity& identity) {
    // Through the main bundle, as an app reads its Info.plist once it runs:
    // a tweak that asked the bundle in its constructor made that one read.
    id info = objc::send<id>(objc::send<id>(objc::cls("NSBundle"), "mainBundle"), "infoDictionary");
    // A key that is missing or holds something other than a string yields the fallback.
    auto text = [info](const char* key, std::string fallback) {
        id value = ns::get(info, key);
        return value && ns::isString(value) ? ns::text(value) : fallback;
    };
    identity.bundleId = text("CFBundleIdentifier", "");
    // The display name wins, then the bundle name, then the executable's file name.
    identity.name = text("CFBundleDisplayName", text("CFBundleName", identity.executable));
    identity.kind = text("WendlowProcessKind", "app");
    if (identity.screens.value("layoutDirection", 0) == 1 || rightToLeftRegion(text("CFBundleDevelopmentRegion", "")))
        identity.layoutDirection = 1;
}

}  // namespace host
