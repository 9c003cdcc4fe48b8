// Cephei's settings half for platform code: the storage of the classes that
// the public header of the same name describes.
#pragma once

#include "../../include/CepheiPrefs/HBRootListController.h"  // the phone's surface

#include "Preferences/PSListController.h"

struct HBAppearanceSettings : NSObject {
    objc::Strong<> tintColor;
    objc::Strong<> tableViewCellSeparatorColor;
};

struct HBRootListController : PSListController {
    objc::Strong<> appearanceSettings;
};
