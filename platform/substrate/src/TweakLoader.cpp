// The loader runs in every UIKit process before anything else, so it walks
// the tweak folder once: one listing says which libraries and filter plists
// are there and which of them are plain files, and a plain file's host path
// is the folder's followed by its name. Anything else (a link, an entry of
// unknown type) is resolved as every device path is, so a link that leads
// out of the device is still refused.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/DevicePath.h"
#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "Foundation/PropertyList.h"
#include "Foundation/SystemLog.h"
#include "objc/message.h"
#include "substrate/loader.h"

namespace substrate {

constexpr const char* kTweakFolder = "/var/jb/Library/MobileSubstrate/DynamicLibraries";

namespace {

std::mutex historyLock;
std::vector<TweakLoad>& history() {
    static auto* loads = new std::vector<TweakLoad>;
    return *loads;
}

void record(TweakLoad load) {
    std::lock_guard guard(historyLock);
    history().push_back(std::move(load));
}

// What the filter is matched against, gathered once per run.
struct ProcessFacts {
    std::string bundleIdentifier;
    std::string executableName;
    bool hasUIKit = false;
};

ProcessFacts gatherFacts() {
    ProcessFacts facts;
    id bundle = objc::send<id>(objc::cls("NSBundle"), "mainBundle");
    facts.bundleIdentifier = ns::text(objc::send<id>(bundle, "bundleIdentifier"));
    id arguments = objc::send<id>(objc::send<id>(objc::cls("NSProcessInfo"), "processInfo"), "arguments");
    if (ns::count(arguments) > 0) {
        const std::string launchPath = ns::text(ns::at(arguments, 0));
        facts.executableName = launchPath.substr(launchPath.rfind('/') + 1);
    }
    facts.hasUIKit = objc_getClass("UIApplication") != nullptr;
    return facts;
}

// The strings of one filter list; false when the entry is there but is not a list of strings.
bool stringList(id filter, const char* key, std::vector<std::string>& out) {
    id list = ns::get(filter, key);
    if (!list) return true;
    if (!ns::isArray(list)) return false;
    for (id item : ns::items(list)) {
        if (!ns::isString(item)) return false;
        out.push_back(ns::text(item));
    }
    return true;
}

bool bundleLoaded(const std::string& bundle, const ProcessFacts& facts) {
    if (!facts.bundleIdentifier.empty() && bundle == facts.bundleIdentifier) return true;
    return bundle == "com.apple.UIKit" && facts.hasUIKit;
}

// What the listing of the tweak folder said of one name.
enum class Entry { Absent, PlainFile, Other };

// The names in the tweak folder, each a plain file or something else; false
// when the folder cannot be listed (missing, or not a folder).
bool listFolder(const std::string& hostFolder, std::map<std::string, Entry>& entries) {
    DIR* dir = ::opendir(hostFolder.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        entries[entry->d_name] = entry->d_type == DT_REG ? Entry::PlainFile : Entry::Other;
    }
    ::closedir(dir);
    return true;
}

Entry entryOf(const std::map<std::string, Entry>& entries, const std::string& name) {
    auto found = entries.find(name);
    return found == entries.end() ? Entry::Absent : found->second;
}

// The host path of a file of the tweak folder, as the listing saw it.
std::optional<std::string> hostFileIn(const std::string& hostFolder, const std::string& devicePath,
                                      const std::string& name, Entry entry) {
    if (entry == Entry::PlainFile) return hostFolder + "/" + name;
    return device::hostPath(devicePath);
}

// Decides one tweak from its filter plist, found in the listing as `plistEntry`.
// Fills `load` with the result unless it is to be loaded.
bool selected(const std::string& hostFolder, const std::string& plistPath, const std::string& plistName,
              Entry plistEntry, const ProcessFacts& facts, TweakLoad& load) {
    std::optional<std::string> hostPlist;
    if (plistEntry != Entry::Absent) hostPlist = hostFileIn(hostFolder, plistPath, plistName, plistEntry);
    // Anything but a plain file (a link, say) is there only if what it leads to is, inside the device.
    std::error_code ignored;
    const bool present = hostPlist && (plistEntry == Entry::PlainFile || std::filesystem::exists(*hostPlist, ignored));
    if (!present) {
        load.result = TweakLoad::Result::NoFilter;
        load.detail = "no filter plist";
        return false;
    }
    std::string error;
    id plist = ns::readPropertyListAtHostPath(*hostPlist, &error);
    if (!plist || !ns::isDictionary(plist)) {
        load.result = TweakLoad::Result::BadFilter;
        load.detail = plist ? "the filter plist is not a dictionary" : "unreadable filter plist: " + error;
        return false;
    }
    id filter = ns::get(plist, "Filter");
    if (!ns::isDictionary(filter)) {
        load.result = TweakLoad::Result::BadFilter;
        load.detail = "the filter plist has no Filter dictionary";
        return false;
    }
    std::vector<std::string> bundles, executables, classes;
    if (!stringList(filter, "Bundles", bundles) || !stringList(filter, "Executables", executables) ||
        !stringList(filter, "Classes", classes)) {
        load.result = TweakLoad::Result::BadFilter;
        load.detail = "a Filter entry is not a list of strings";
        return false;
    }
    for (const auto& bundle : bundles) {
        if (bundleLoaded(bundle, facts)) return true;
    }
    for (const auto& executable : executables) {
        if (executable == facts.executableName) return true;
    }
    for (const auto& className : classes) {
        if (objc_getClass(className.c_str())) return true;
    }
    load.result = TweakLoad::Result::NotSelected;
    return false;
}

}  // namespace

std::vector<TweakLoad> loadedTweaks() {
    std::lock_guard guard(historyLock);
    return history();
}

const char* describe(TweakLoad::Result result) {
    switch (result) {
        case TweakLoad::Result::Loaded: return "loaded";
        case TweakLoad::Result::Failed: return "failed";
        case TweakLoad::Result::NotSelected: return "not selected";
        case TweakLoad::Result::NoFilter: return "no filter";
        case TweakLoad::Result::BadFilter: return "bad filter";
    }
    return "unknown";
}

}  // namespace substrate

extern "C" void MSLoadTweaks(void) {
    using substrate::Entry;
    using substrate::TweakLoad;
    objc::AutoreleasePool pool;
    const std::string folderPath = substrate::kTweakFolder;
    auto folder = device::hostPath(folderPath);
    if (!folder) return;
    const std::string hostFolder = *folder;
    std::map<std::string, Entry> entries;
    if (!substrate::listFolder(hostFolder, entries)) return;

    constexpr std::string_view kLibrary = ".dylib";
    std::vector<std::string> names;
    for (const auto& [file, entry] : entries) {
        if (file.size() > kLibrary.size() && file.ends_with(kLibrary)) {
            names.push_back(file.substr(0, file.size() - kLibrary.size()));
        }
    }
    std::sort(names.begin(), names.end());  // by name, not by file name: "A" before "A-b"

    const substrate::ProcessFacts facts = substrate::gatherFacts();
    for (const std::string& name : names) {
        const std::string plistName = name + ".plist", libraryName = name + ".dylib";
        TweakLoad load{name, folderPath + "/" + libraryName, TweakLoad::Result::Loaded, {}};
        const auto plistEntry = substrate::entryOf(entries, plistName);
        if (!substrate::selected(hostFolder, folderPath + "/" + plistName, plistName, plistEntry, facts, load)) {
            if (load.result != TweakLoad::Result::NotSelected) {
                ns::systemLog("MobileSubstrate: skipped " + name + ": " + load.detail);
            }
            substrate::record(std::move(load));
            continue;
        }
        auto library =
            substrate::hostFileIn(hostFolder, load.devicePath, libraryName, substrate::entryOf(entries, libraryName));
        void* handle = nullptr;
        if (library) {
            objc::AutoreleasePool loadPool;
            handle = dlopen(library->c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
        // A load is recorded (loadedTweaks(), the app's inspection); only a
        // failed or skipped one is worth a line in the system log.
        if (!handle) {
            const char* reason = dlerror();
            load.result = TweakLoad::Result::Failed;
            load.detail = reason ? reason : "the path leaves the device";
            ns::systemLog("MobileSubstrate: failed to load " + load.devicePath + ": " + load.detail);
        }
        substrate::record(std::move(load));
    }
}
