// Row description files: a property list whose root dictionary holds an
// "items" array, one dictionary per row:
//
//   { cell = PSSwitchCell; label = "Enabled"; key = enabled; default = <true/>;
//     defaults = "com.example"; PostNotification = "com.example/ReloadPrefs"; }
//
// Recognised entries: cell (a kind name such as "PSGroupCell", "PSSwitchCell";
// numbered as in PSSpecifier.h), label, key, default, defaults,
// PostNotification, detail (a class name), validValues / validTitles,
// footerText and id. Every entry is kept in the specifier's properties.
#pragma once

#include <string>

#include "Preferences/StandInExport.h"
#include "objc/runtime.h"

namespace preferences PREFERENCES_STANDIN_EXPORT {

// The specifiers for the "items" of a row description (an autoreleased
// NSMutableArray), each with `target` as its target and the target's
// readPreferenceValue: / setPreferenceValue:specifier: as getter and setter.
// Nil when `plist` has no "items" array; *error says why. Malformed items are
// skipped with a line in the system log.
id specifiersFromPlist(id plist, id target, std::string* error = nullptr);

}  // namespace preferences
