// The screens of a sample app, built from the Screens.json of its bundle:
//
//   { "root": "notes", "layoutDirection": 1?,
//     "screens": { "notes": { "title": "Notes", "kind": "list",
//                             "rows": [ { "label": "Groceries", "push": "groceries" } ] },
//                  (a row may also name an "icon" inside the bundle at "iconBundle")
//                  "long":  { "title": "Long Note", "kind": "scroll", "contentHeight": 4000 },
//                  "alice": { "title": "Alice", "kind": "plain", "horizontalPan": true } } }
//
// Each screen is a view controller of the host's own class; a list row is a
// view that pushes its screen when tapped, as a table row would.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "objc/runtime.h"

namespace host {

// Registers the host's classes; once, before any screen is made.
void registerScreenClasses();

// Sets the app's screen descriptions (the bundle's Screens.json).
void setScreens(const nlohmann::json& description);

// A new screen controller (+1) for a screen of the description; throws for an unknown one.
id newScreenController(const std::string& screenId);
std::string rootScreen();
bool hasScreen(const std::string& screenId);

// Rows whose "open" names something other than a screen (the Settings app's
// entries) are handed to this hook with the controller that shows the row.
void setOpenHandler(std::function<void(const std::string& what, id controller)> handler);

// An image of a bundle, found as UIKit finds it by name (the @2x file first), +0,
// or nil; a list row's "icon" and "iconBundle" show one this way.
id bundleImage(const std::string& bundlePath, const std::string& name);

// What the app's own horizontal recognizers did: began count, for the driver.
int ownPanBegan();

}  // namespace host
