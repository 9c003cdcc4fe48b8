// The application list: one switch row per installed app, the selection kept
// by the row that opened the list.
#include "AltList/ATLApplicationListMultiSelectionController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Foundation/Foundation.h"
#include "Preferences/PSSpecifier.h"
#include "objc/define.h"

using objc::send;
namespace fs = std::filesystem;

namespace altlist {

namespace {

// Appends an entry for each .app folder directly inside deviceFolder whose Info.plist names an
// identifier. Only the walk uses the host path; bundlePath is built from deviceFolder so that it
// stays a device path. A folder that is absent or has no host path adds nothing.
void addAppsIn(const std::string& deviceFolder, std::vector<InstalledApp>& apps) {
    auto host = device::hostPath(deviceFolder);
    std::error_code error;
    if (!host || !fs::is_directory(*host, error)) return;
    // With the error_code overload, a folder that cannot be opened gives an empty walk instead of
    // an exception.
    for (const auto& entry : fs::directory_iterator(*host, error)) {
        if (entry.path().extension() != ".app" || !entry.is_directory(error)) continue;
        std::string folderName = entry.path().stem().string();
        std::string bundlePath = deviceFolder + "/" + entry.path().filename().string();
        id info = ns::readPropertyList(bundlePath + "/Info.plist");
        std::string identifier = ns::text(ns::get(info, "CFBundleIdentifier"));
        // The identifier is what the selection stores, so an app without one could not be
        // switched.
        if (identifier.empty()) continue;
        // The first non-empty name wins: with neither plist name, "Foo.app" is listed as "Foo".
        std::string name = ns::text(ns::get(info, "CFBundleDisplayName"));
        if (name.empty()) name = ns::text(ns::get(info, "CFBundleName"));
        if (name.empty()) name = folderName;
        apps.push_back({name, identifier, bundlePath});
    }
}

// Works byte by byte; the unsigned char cast is needed because std::tolower is undefined for
// negative values.
std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::vector<InstalledApp> installedApplications() {
    objc::AutoreleasePool pool;
    std::vector<InstalledApp> apps;
    // Apps lie directly in this folder, but one level deeper under the containers path, where each
    // subfolder is searched in turn.
    addAppsIn("/Applications", apps);
    const std::string containers = "/var/containers/Bundle/Application";
    if (auto host = device::hostPath(containers)) {
        std::error_code error;
        if (fs::is_directory(*host, error)) {
            for (const auto& entry : fs::directory_iterator(*host, error)) {
                if (entry.is_directory(error)) addAppsIn(containers + "/" + entry.path().filename().string(), apps);
            }
        }
    }
    // Directory order is unspecified, so the two tie-breaks keep the list stable: "beta", "alpha",
    // "Alpha" becomes "Alpha", "alpha", "beta", since 'A' (65) sorts before 'a' (97).
    std::sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        auto ka = folded(a.name), kb = folded(b.name);
        if (ka != kb) return ka < kb;
        if (a.name != b.name) return a.name < b.name;
        return a.bundleIdentifier < b.bundleIdentifier;
    });
    return apps;
}

namespace {

// Passed to sendSuper in viewDidLoad. The object's own class would not do there: for a subclass,
// the super call would lead back into the same method.
Class controllerClass = nullptr;

// The row that opened the list, and the controller that owns its value.
id row(id self) { return send<id>(self, "specifier"); }
id rowTarget(id self) { return send<id>(row(self), "target"); }

// Asks the opening row's target on each call and caches nothing, so the switches follow the stored
// value. Items that are not strings are dropped, and a later write leaves them out too.
std::vector<std::string> currentSelection(id self) {
    std::vector<std::string> selection;
    id value = send<id>(rowTarget(self), "readPreferenceValue:", row(self));
    for (id item : ns::items(value)) {
        if (ns::isString(item)) selection.push_back(ns::text(item));
    }
    return selection;
}

// Builds the rows once; while _specifiers is set, later calls return that list without looking at
// the installed apps again.
id specifiers(id self, SEL) {
    auto* l = objc::storage<PSListController>(self);
    if (l->_specifiers) return l->_specifiers;
    id list = send<id>(objc::cls("NSMutableArray"), "array");
    id group = send<id>(objc::cls("PSSpecifier"), "groupSpecifierWithName:", ns::string("Applications"));
    send(list, "addObject:", group);
    for (const InstalledApp& app : installedApplications()) {
        // The target is self, so each switch reads and writes through the two methods below, which
        // in turn go to the opening row's target.
        id s = send<id>(objc::cls("PSSpecifier"), "preferenceSpecifierNamed:target:set:get:detail:cell:edit:",
                        ns::string(app.name), self, sel_registerName("setPreferenceValue:specifier:"),
                        sel_registerName("readPreferenceValue:"), static_cast<Class>(nullptr),
                        NSInteger(PSSwitchCell), static_cast<Class>(nullptr));
        send(s, "setProperty:forKey:", ns::string(app.bundleIdentifier), ns::string("key"));
        send(s, "setProperty:forKey:", ns::string(app.bundleIdentifier), ns::string("applicationIdentifier"));
        send(list, "addObject:", s);
    }
    // The array method returns an object this code does not own, so the cached list needs its own
    // reference.
    l->_specifiers = objc::retain(list);
    return list;
}

id readPreferenceValue(id self, SEL, id specifier) {
    std::string identifier = ns::text(preferences::property(specifier, "applicationIdentifier"));
    auto selection = currentSelection(self);
    bool on = std::find(selection.begin(), selection.end(), identifier) != selection.end();
    return ns::number(on);
}

// Rewrites the whole selection for one switch. With [a, b] stored, turning a on gives [b, a] and
// turning it off gives [b].
void setPreferenceValue(id self, SEL, id value, id specifier) {
    std::string identifier = ns::text(preferences::property(specifier, "applicationIdentifier"));
    if (identifier.empty()) return;
    auto selection = currentSelection(self);
    // Removing the identifier first serves both cases: off is then done, and on cannot leave a
    // duplicate.
    std::erase(selection, identifier);
    if (ns::boolValue(value)) selection.push_back(identifier);
    std::vector<id> items;
    for (const auto& entry : selection) items.push_back(ns::string(entry));
    // The selection is saved as one array under the opening row's specifier, not under the app's.
    send(rowTarget(self), "setPreferenceValue:specifier:", ns::array(items), row(self));
}

void viewDidLoad(id self, SEL) {
    objc::sendSuper(self, controllerClass, "viewDidLoad");
    // A row without a name leaves the title as it was.
    if (id name = send<id>(row(self), "name")) send(self, "setTitle:", name);
}

}  // namespace
}  // namespace altlist

__attribute__((constructor)) static void registerAltList() {
    using namespace altlist;
    // Runs at load time, so controllerClass is set before an instance can reach viewDidLoad.
    controllerClass = objc::ClassBuilder<ATLApplicationListMultiSelectionController>(
                          "ATLApplicationListMultiSelectionController", "PSListController")
                          .method("specifiers", specifiers)
                          .method("readPreferenceValue:", readPreferenceValue)
                          .method("setPreferenceValue:specifier:", setPreferenceValue)
                          .method("viewDidLoad", viewDidLoad)
                          .registerClass();
}
