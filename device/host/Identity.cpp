#include "Identity.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Catalog.h"

namespace fs = std::filesystem;

namespace host {

namespace {
bool rightToLeftRegion(const std::string& region) {
    for (const char* r : {"ar", "he", "fa", "ur"})
        if (region == r || region.rfind(std::string(r) + "_", 0) == 0 || region.rfind(std::string(r) + "-", 0) == 0)
            return true;
    return false;
}
}  // namespace

Identity identify(const std::string& argv0) {
    Identity id;
    const char* root = std::getenv("WENDLOW_DEVICE_ROOT");
    if (!root || !*root) throw std::runtime_error("WENDLOW_DEVICE_ROOT is not set: an app host runs inside a device");
    id.deviceFolder = root;
    id.launchPath = argv0;
    if (id.launchPath.empty() || id.launchPath.front() != '/')
        throw std::runtime_error("argv[0] must be the device launch path, got \"" + argv0 + "\"");
    id.executable = fs::path(id.launchPath).filename().string();
    id.bundleFolder = id.deviceFolder / fs::path(id.launchPath).parent_path().relative_path();
    auto info = device::readInfoPlist(id.bundleFolder);
    id.info = info && info->is_object() ? *info : nlohmann::json::object();
    id.bundleId = id.info.value("CFBundleIdentifier", "");
    id.name = id.info.value("CFBundleDisplayName", id.info.value("CFBundleName", id.executable));
    id.kind = id.info.value("WendlowProcessKind", "app");
    std::ifstream screens(id.bundleFolder / "Screens.json");
    if (screens) {
        id.screens = nlohmann::json::parse(screens, nullptr, false);
        if (id.screens.is_discarded() || !id.screens.is_object()) id.screens = nlohmann::json::object();
    } else {
        id.screens = nlohmann::json::object();
    }
    if (id.screens.value("layoutDirection", 0) == 1 || rightToLeftRegion(id.info.value("CFBundleDevelopmentRegion", "")))
        id.layoutDirection = 1;
    return id;
}

}  // namespace host
