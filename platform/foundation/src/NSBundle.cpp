// NSBundle: a folder with an Info.plist. The main bundle is the folder that
// holds the executable named by the process's launch path (argv[0]), which is
// a device path when the process runs on a device. Without a device folder,
// bundle paths are host paths, used as they are.
#include <dlfcn.h>

#include <system_error>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace fs = std::filesystem;

// Ties an Info.plist, resource lookup and code loading to one folder, kept as the path callers see
// and the host path used for disk access. mainBundle and bundleWithPath: both build objects
// through newBundle, which fixes the two paths. The executable, identifier and principal class
// lookups go through infoDictionary, which reads the file on first use and keeps the result. The
// loaded flag starts true for the main bundle and is otherwise set by a successful load.
struct NSBundle : NSObject {
    std::string path;                   // as callers see it: a device path on a device
    std::optional<fs::path> host;       // where it is; absent when the path was refused
    std::string executablePath;         // the main bundle's launch path
    objc::Strong<> info;
    // Set before the first read, so a missing or broken Info.plist is tried, and logged, once per
    // bundle.
    bool infoRead = false;
    bool loaded = false;
};

namespace {

using objc::send;
using namespace ns::detail;

NSBundle* bundle(id o) { return objc::storage<NSBundle>(o); }

// With no device folder only absolute paths are accepted, so an empty or relative path gives no
// host and the bundle has no disk access.
std::optional<fs::path> hostFor(const std::string& path) {
    if (device::root().empty()) {
        if (path.empty() || path.front() != '/') return std::nullopt;
        return fs::path(path);
    }
    std::string error;
    auto host = device::hostPath(path, &error);
    if (!host) logf("NSBundle: %s", error.c_str());
    return host;
}

// Returns an owned object. The host is worked out before the path is moved from; the other way
// round hostFor would see an emptied string.
id newBundle(Class cls, std::string path) {
    id object = class_createInstance(cls, 0);
    NSBundle* b = bundle(object);
    b->host = hostFor(path);
    b->path = std::move(path);
    return object;
}

id infoDictionary(id self, SEL) {
    NSBundle* b = bundle(self);
    if (!b->infoRead) {
        b->infoRead = true;
        if (b->host) {
            // The parsed plist is held by info before this pool drains, so the temporaries of
            // parsing go and the dictionary stays.
            objc::AutoreleasePool pool;
            std::string error;
            fs::path file = *b->host / "Info.plist";
            // A missing file leaves info nil without a log line; other read errors and a root that
            // is not a dictionary are logged.
            id plist = propertyListFromHostFile(file, &error);
            if (plist && ns::isDictionary(plist)) b->info.reset(plist);
            else if (plist) logf("NSBundle %s: Info.plist is not a dictionary", b->path.c_str());
            else if (error != "no such file") logf("NSBundle %s: Info.plist: %s", b->path.c_str(), error.c_str());
        }
    }
    return b->info;
}

id objectForInfoDictionaryKey(id self, SEL, id key) {
    return send<id>(infoDictionary(self, nullptr), "objectForKey:", key);
}

std::string infoText(id self, const char* key) { return ns::text(ns::get(infoDictionary(self, nullptr), key)); }

// A value of another type, such as a number, is answered as nil.
id bundleIdentifier(id self, SEL) {
    id value = ns::get(infoDictionary(self, nullptr), "CFBundleIdentifier");
    return ns::isString(value) ? value : nullptr;
}

id bundlePath(id self, SEL) { return ns::string(bundle(self)->path); }

id executablePath(id self, SEL) {
    NSBundle* b = bundle(self);
    // The main bundle answers from its launch path, so it needs no Info.plist. Others join folder
    // and name: "/Applications/A.app" with CFBundleExecutable "A" gives "/Applications/A.app/A".
    if (!b->executablePath.empty()) return ns::string(b->executablePath);
    std::string executable = infoText(self, "CFBundleExecutable");
    if (executable.empty()) return nullptr;
    return ns::string(b->path + "/" + executable);
}

id pathForResourceOfType(id self, SEL, id name, id type) {
    NSBundle* b = bundle(self);
    std::string file = ns::text(name);
    std::string extension = ns::text(type);
    if (file.empty() || !b->host) return nullptr;
    // Name "icon" with type "png" looks for "icon.png"; without a type the name is used as it
    // stands.
    if (!extension.empty()) file += "." + extension;
    std::error_code ec;
    // The check runs on the host path, but the answer is built from the bundle's own path, which
    // callers can pass to other path methods.
    if (!fs::exists(*b->host / file, ec)) return nullptr;
    return ns::string(b->path + "/" + file);
}

bool load(id self, SEL) {
    NSBundle* b = bundle(self);
    if (b->loaded) return true;
    std::string executable = infoText(self, "CFBundleExecutable");
    if (!b->host || executable.empty()) {
        logf("NSBundle %s: nothing to load (no CFBundleExecutable)", b->path.c_str());
        return false;
    }
    fs::path file = *b->host / executable;
    if (!device::root().empty()) {
        // The executable must lie inside the device too.
        auto mapped = device::hostPath(b->path + "/" + executable);
        if (!mapped) {
            logf("NSBundle %s: %s is outside the device", b->path.c_str(), executable.c_str());
            return false;
        }
        file = *mapped;
    }
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_GLOBAL lets
    // libraries loaded later use these symbols. The handle is not kept, so the code stays loaded.
    if (!::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        const char* reason = ::dlerror();
        logf("NSBundle %s: cannot load %s: %s", b->path.c_str(), executable.c_str(), reason ? reason : "unknown error");
        return false;
    }
    b->loaded = true;
    return true;
}

bool isLoaded(id self, SEL) { return bundle(self)->loaded; }

Class principalClass(id self, SEL) {
    std::string name = infoText(self, "NSPrincipalClass");
    if (name.empty()) return nullptr;
    // The classes of a bundle exist only once its executable is loaded, so loading comes before
    // the lookup by name. If loading fails the name is still looked up.
    if (!bundle(self)->loaded) send<bool>(self, "load");
    return objc_getClass(name.c_str());
}

id description(id self, SEL) {
    return ns::format("NSBundle <%s> (%s)", bundle(self)->path.c_str(), bundle(self)->loaded ? "loaded" : "not yet loaded");
}

id mainBundle(Class cls, SEL) {
    // Built once, on the first call; later calls return the same object whatever class they are
    // sent to.
    static id shared = [cls] {
        const auto& arguments = processArguments();
        std::string launchPath = arguments.empty() ? std::string() : arguments.front();
        // On the host a relative launch path is resolved against the working directory:
        // "./A.app/A" started in "/tmp" becomes "/tmp/A.app/A".
        if (device::root().empty() && !launchPath.empty() && launchPath.front() != '/') {
            std::error_code ec;
            launchPath = fs::absolute(launchPath, ec).lexically_normal().string();
        }
        std::string folder;
        std::size_t slash = launchPath.rfind('/');
        // "/Applications/A.app/A" gives "/Applications/A.app", and "/A" gives "/" because cutting
        // at the slash would leave nothing.
        if (slash != std::string::npos) folder = slash == 0 ? "/" : launchPath.substr(0, slash);
        else logf("NSBundle: the launch path \"%s\" is not absolute; the main bundle has no folder", launchPath.c_str());
        id object = newBundle(cls, folder);
        bundle(object)->executablePath = launchPath;
        bundle(object)->loaded = true;  // its executable is the running program
        makeImmortal(object);
        return object;
    }();
    return shared;
}

// Answers nil unless the path maps to an existing folder. Trailing slashes are dropped, so
// "/A.app//" becomes "/A.app" and later joins have a single slash; "/" itself is kept.
id bundleWithPath(Class cls, SEL, id path) {
    std::string text = ns::text(path);
    if (text.empty()) return nullptr;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    auto host = hostFor(text);
    std::error_code ec;
    if (!host || !fs::is_directory(*host, ec)) return nullptr;
    return objc_autorelease(newBundle(cls, text));
}

}  // namespace

namespace ns::detail {

void registerBundles() {
    // resourcePath shares bundlePath's function, because resources lie directly in the bundle
    // folder.
    objc::ClassBuilder<NSBundle>("NSBundle", "NSObject")
        .classMethod("mainBundle", ::mainBundle)
        .classMethod("bundleWithPath:", ::bundleWithPath)
        .method("infoDictionary", ::infoDictionary)
        .method("objectForInfoDictionaryKey:", ::objectForInfoDictionaryKey)
        .method("bundleIdentifier", ::bundleIdentifier)
        .method("bundlePath", ::bundlePath)
        .method("resourcePath", ::bundlePath)
        .method("executablePath", ::executablePath)
        .method("pathForResource:ofType:", ::pathForResourceOfType)
        .method("load", ::load)
        .method("isLoaded", ::isLoaded)
        .method("principalClass", ::principalClass)
        .method("description", ::description)
        .registerClass();
}

}  // namespace ns::detail
