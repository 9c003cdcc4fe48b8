// The settings pane as the Settings app shows it: the WendlowPrefs bundle
// installed in a device folder and loaded from there (once per test process,
// as a bundle's classes are made once), and per test a window showing a
// navigation controller inside another one, the pane on top of the inner one.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CepheiPrefs/HBRootListController.h"
#include "Foundation/Foundation.h"
#include "Preferences/Driving.h"
#include "Preferences/PSListController.h"
#include "Preferences/SpecifierLoader.h"
#include "UIKit/UIKit.h"
#include "UIKit/UITableView.h"
#include "objc/define.h"

namespace prefs_test {

namespace fs = std::filesystem;
using objc::send;

inline constexpr const char* kDomain = "com.mavrello.wendlow";
inline constexpr const char* kBundle = "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle";

// The device folder of the test process, with the bundle installed and loaded.
class InstalledBundle {
public:
    static InstalledBundle& get() {
        static InstalledBundle instance;
        return instance;
    }

    const fs::path& root() const { return root_; }
    fs::path host(const std::string& devicePath) const { return root_ / fs::path(devicePath).relative_path(); }

    // Empties the domain, so every test starts from a new one.
    void resetDomain() const {
        objc::AutoreleasePool pool;
        auto& domain = ns::PreferenceDomain::named(kDomain);
        for (auto& [key, value] : ns::entries(domain.snapshot())) domain.remove(ns::text(key));
    }

    // Moves the bundle's images away for the life of the returned guard.
    struct HiddenImages {
        const InstalledBundle* owner;
        ~HiddenImages() {
            for (const char* name : {"icon@2x.png", "header.png"}) {
                fs::rename(owner->host(std::string(kBundle) + "/" + name + ".away"),
                           owner->host(std::string(kBundle) + "/" + name));
            }
        }
    };
    HiddenImages hideImages() const {
        for (const char* name : {"icon@2x.png", "header.png"}) {
            fs::rename(host(std::string(kBundle) + "/" + name), host(std::string(kBundle) + "/" + name + ".away"));
        }
        return HiddenImages{this};
    }

private:
    InstalledBundle() {
        std::string pattern = (fs::temp_directory_path() / "wendlow-settings-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        device::setRoot(root_);
        fs::path bundle = host(kBundle);
        fs::create_directories(bundle);
        fs::copy_file(WENDLOW_PREFS_MODULE, bundle / "WendlowPrefs");
        for (const char* name : {"Info.plist", "Prefs.plist", "icon@2x.png", "header.png"}) {
            fs::copy_file(fs::path(WENDLOW_PREFS_RESOURCES) / name, bundle / name);
        }
        fs::path entries = host("/var/jb/Library/PreferenceLoader/Preferences");
        fs::create_directories(entries);
        fs::copy_file(WENDLOW_PREFS_ENTRY, entries / "WendlowPrefs.plist");
        // The bundle names the jailbreak's libraries by their place in the
        // device. Links to the built ones, which this process has loaded
        // already: the dynamic loader finds they are those files and loads no
        // second copy.
        fs::path libraries = host("/var/jb/usr/lib");
        fs::create_directories(libraries);
        for (const char* library : {CEPHEI_LIBRARY, CEPHEIPREFS_LIBRARY, ALTLIST_LIBRARY}) {
            fs::create_symlink(library, libraries / fs::path(library).filename());
        }
        module_ = dlopen((bundle / "WendlowPrefs").c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module_) {
            ADD_FAILURE() << "cannot load the bundle: " << dlerror();
        }
    }
    ~InstalledBundle() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    fs::path root_;
    void* module_ = nullptr;
};

// Lines the system log got since the mark was taken, without their prefix.
class LogMark {
public:
    LogMark() : start_(ns::readSystemLog().size()) {}
    std::vector<std::string> lines() const {
        auto all = ns::readSystemLog();
        std::vector<std::string> out;
        for (std::size_t i = start_; i < all.size(); ++i) {
            auto colon = all[i].find("]: ");
            out.push_back(colon == std::string::npos ? all[i] : all[i].substr(colon + 3));
        }
        return out;
    }
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (auto& line : lines()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::size_t start_;
};

// The Settings app's screen: window -> outer navigation controller -> inner
// navigation controller -> the controller under test.
class SettingsScreen {
public:
    explicit SettingsScreen(id controller) {
        window_ = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        inner_ = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", controller));
        outer_ = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:",
                                      inner_.get()));
        send(window_, "setRootViewController:", outer_.get());
        send(window_, "makeKeyAndVisible");
        send(window_, "layoutIfNeeded");
    }
    ~SettingsScreen() { send(window_, "setRootViewController:", nil); }

    id window() const { return window_; }
    id inner() const { return inner_; }
    id outer() const { return outer_; }

private:
    objc::Strong<> window_, outer_, inner_;
};

// A new pane controller (+1 held).
inline objc::Strong<> newPane() { return objc::adopt(send<id>(objc::alloc("WLPrefsListController"), "init")); }

// Delivers what earlier tests posted, so a test counts only its own notifications.
inline void drainNotifications() {
    while (ns::RunLoop::main().runOnce(std::chrono::milliseconds(100))) {
    }
}

inline id key(const char* text) { return ns::string(text); }

inline id cellOf(id controller, const char* rowKey) {
    return preferences::cellForRow(controller, send<id>(controller, "getSpecifierWithKey:", key(rowKey)));
}

}  // namespace prefs_test
