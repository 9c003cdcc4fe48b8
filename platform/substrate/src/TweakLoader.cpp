#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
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
        facts.executableName = std::filesystem::path(ns::text(ns::at(arguments, 0))).filename().string();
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

// Decides one tweak from its filter plist. Fills `load` with the result unless it is to be loaded.
bool selected(const std::string& plistPath, const ProcessFacts& facts, TweakLoad& load) {
    std::error_code ignored;
    auto hostPlist = device::hostPath(plistPath);
    if (!hostPlist || !std::filesystem::exists(*hostPlist, ignored)) {
        load.result = TweakLoad::Result::NoFilter;
        load.detail = "no filter plist";
        return false;
    }
    std::string error;
    id plist = ns::readPropertyList(plistPath, &error);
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
    using substrate::TweakLoad;
    namespace fs = std::filesystem;
    objc::AutoreleasePool pool;
    const std::string folderPath = substrate::kTweakFolder;
    auto folder = device::hostPath(folderPath);
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error)) return;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(*folder, error)) {
        const fs::path& path = entry.path();
        if (path.extension() == ".dylib") names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());

    const substrate::ProcessFacts facts = substrate::gatherFacts();
    for (const std::string& name : names) {
        TweakLoad load{name, folderPath + "/" + name + ".dylib", TweakLoad::Result::Loaded, {}};
        if (!substrate::selected(folderPath + "/" + name + ".plist", facts, load)) {
            if (load.result != TweakLoad::Result::NotSelected) {
                ns::systemLog("MobileSubstrate: skipped " + name + ": " + load.detail);
            }
            substrate::record(std::move(load));
            continue;
        }
        auto library = device::hostPath(load.devicePath);
        void* handle = nullptr;
        if (library) {
            objc::AutoreleasePool loadPool;
            handle = dlopen(library->c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
        if (handle) {
            ns::systemLog("MobileSubstrate: loaded " + load.devicePath);
        } else {
            const char* reason = dlerror();
            load.result = TweakLoad::Result::Failed;
            load.detail = reason ? reason : "the path leaves the device";
            ns::systemLog("MobileSubstrate: failed to load " + load.devicePath + ": " + load.detail);
        }
        substrate::record(std::move(load));
    }
}
