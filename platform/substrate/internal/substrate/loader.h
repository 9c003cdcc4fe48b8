// The injection loader: brings the tweaks of the device's tweak folder into
// the process that calls it, early in the life of every UIKit process.
//
// For each "X.dylib" in "/var/jb/Library/MobileSubstrate/DynamicLibraries",
// in name order, the loader reads "X.plist" beside it:
//
//   { Filter = { Bundles = ( "com.apple.UIKit" ); Executables = ( ... ); Classes = ( ... ); }; }
//
// and loads the library (dlopen, now and globally, inside an autorelease
// pool, so its load-time constructors run there and then) when any listed
// bundle is loaded in the process, any listed executable is the process's
// executable name, or any listed class exists. The main bundle's identifier
// counts as loaded, and so does "com.apple.UIKit" in every process that has
// UIKit. A library without its plist is not loaded; a plist that cannot be
// read, is not a dictionary or has no Filter dictionary is skipped with a
// line in the system log.
#pragma once

#include <string>
#include <vector>

// Not part of what a tweak sees: the device's app host and the tests call it.
#define SUBSTRATE_STANDIN_EXPORT __attribute__((visibility("default")))

extern "C" SUBSTRATE_STANDIN_EXPORT void MSLoadTweaks(void);

namespace substrate SUBSTRATE_STANDIN_EXPORT {

struct TweakLoad {
    enum class Result { Loaded, Failed, NotSelected, NoFilter, BadFilter };
    std::string name;        // "Wendlow"
    std::string devicePath;  // "/var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.dylib"
    Result result;
    std::string detail;      // why it failed or was skipped; empty when loaded or not selected
};

// What the loader did in this process, in the order it did it.
std::vector<TweakLoad> loadedTweaks();

const char* describe(TweakLoad::Result result);  // "loaded", "failed", ...

}  // namespace substrate
