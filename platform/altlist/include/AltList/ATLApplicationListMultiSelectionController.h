// ATLApplicationListMultiSelectionController: the list an application-list
// row opens. It shows the apps installed on the device, one switch each
// (on when the app's identifier is in the row's selection), and after every
// toggle hands the whole selection, an NSArray of bundle identifiers, to the
// row's setter (`setPreferenceValue:specifier:` on the row's target). The
// selection is read through the row's getter (`readPreferenceValue:`).
//
// The row is the controller's `specifier`, set by the list that opens it.
// Apps are the .app folders under "/Applications" and
// "/var/containers/Bundle/Application/<UUID>/" of the device, named by their
// Info.plist's CFBundleDisplayName, else CFBundleName, else the folder name,
// sorted by name; a folder without CFBundleIdentifier is not an app we list.
#pragma once

#include "objc/runtime.h"
