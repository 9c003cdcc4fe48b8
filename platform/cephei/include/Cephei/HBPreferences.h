// HBPreferences, the preference store of one domain.
//
// Reached by messages like any class:
//
//   id prefs = send<id>(alloc("HBPreferences"), "initWithIdentifier:", OBJC_STR("com.x"));
//   send(prefs, "registerBool:default:forKey:", &flag, true, OBJC_STR("flag"));
//
// Every HBPreferences object of one identifier in a process shares one store,
// which sits on the Foundation domain of that identifier (its plist file under
// "/var/jb/var/mobile/Library/Preferences"). A registered variable holds the
// stored value, or its default while the key is absent, from the moment it is
// registered: the store rewrites it after each write made through any
// HBPreferences object of the process, whenever a read notices that the file
// changed, and when the Darwin notification "<identifier>/ReloadPrefs" arrives
// on the run loop.
//
// Methods:
//   initWithIdentifier:                     identifier
//   registerBool:default:forKey:            bool*, bool, key
//   registerInteger:default:forKey:         NSInteger*, NSInteger, key
//   registerObject:default:forKey:          id* (the store keeps a share in what it writes there), id, key
//   objectForKey: / objectForKeyedSubscript:
//   boolForKey:, boolForKey:default:, integerForKey:, integerForKey:default:
//   dictionaryRepresentation
//   setObject:forKey: / setObject:forKeyedSubscript:, setBool:forKey:, setInteger:forKey:
//   removeObjectForKey:
//   identifier
//
// Values of another type than asked for: a boolean or integer read takes the
// boolValue / integerValue of a number or a string and the default for
// anything else. A read never rewrites what is stored.
#pragma once

#include "objc/runtime.h"
