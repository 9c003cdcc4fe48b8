// AltList for platform code: the storage of the controller that the public
// header of the same name describes, and the list of installed apps.
#pragma once

#include "../../include/AltList/ATLApplicationListMultiSelectionController.h"  // the phone's surface

#include <string>
#include <vector>

#include "Preferences/PSListController.h"

// Not part of what a tweak sees: the Settings host and the tests list the apps.
#define ALTLIST_STANDIN_EXPORT __attribute__((visibility("default")))

struct ATLApplicationListMultiSelectionController : PSListController {};

namespace altlist ALTLIST_STANDIN_EXPORT {

struct InstalledApp {
    std::string name;
    std::string bundleIdentifier;
    std::string bundlePath;  // device path of the .app folder
};

// The apps of the device, sorted by name (then identifier).
std::vector<InstalledApp> installedApplications();

}  // namespace altlist
