// The bundle's two classes, made at run time when the bundle is loaded:
// zWLBasePreferences below HBRootListController, WLPrefsListController below it.
#pragma once

#include "objc/runtime.h"

namespace wendlowprefs {
extern Class basePreferencesClass;
extern Class prefsListControllerClass;
void registerBasePreferences();
void registerPrefsListController();
}  // namespace wendlowprefs
