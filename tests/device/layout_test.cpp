// Boot and install: the device folder looks like a rootless phone, and the
// package lands where its own install rules put it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "DeviceFixture.h"

namespace fs = std::filesystem;

namespace {

TEST_F(InstalledDevice, PackageLandsAtItsRootlessPaths) {
    const char* files[] = {
        "/var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.dylib",
        "/var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.plist",
        "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/WendlowPrefs",
        "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/Info.plist",
        "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/Prefs.plist",
        "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/icon@2x.png",
        "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/header.png",
        "/var/jb/Library/PreferenceLoader/Preferences/WendlowPrefs.plist",
    };
    for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(host(file))) << file;
    EXPECT_TRUE(phone().installed());
}

TEST_F(InstalledDevice, KillallIsARealExecutableInsideTheDevice) {
    // Device paths refuse links that leave the folder, so it must be a copy.
    const fs::path killall = host("/var/jb/usr/bin/killall");
    ASSERT_TRUE(fs::exists(killall));
    EXPECT_FALSE(fs::is_symlink(killall));
    struct stat st {};
    ASSERT_EQ(::stat(killall.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(InstalledDevice, SettingsListsTheInstalledEntryAndOpensItsPane) {
    auto settings = phone().settings();
    auto entries = settings.call({{"cmd", "settings.entries"}});
    ASSERT_EQ(entries["entries"].size(), 1u) << entries.dump();
    EXPECT_EQ(entries["entries"][0]["label"], "Wendlow");
    // The entry names "icon.png"; the Settings app finds the bundle's icon@2x.png for it.
    EXPECT_EQ(entries["entries"][0]["icon"],
              (device::Json{{"name", "icon.png"},
                            {"file", "/var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/icon@2x.png"},
                            {"scale", 2.0},
                            {"size", {29.0, 29.0}}}));
    auto opened = settings.call({{"cmd", "settings.open"}, {"entry", "Wendlow"}});
    ASSERT_TRUE(opened.value("ok", false)) << opened.dump();
    EXPECT_EQ(opened["class"], "WLPrefsListController");
    // The pane sits in the Settings navigation, which sits in another one.
    auto inspected = settings.call({{"cmd", "inspect"}});
    ASSERT_EQ(inspected["navigationControllers"].size(), 2u) << inspected["navigationControllers"].dump();
    EXPECT_EQ(inspected["stack"], (device::Json{"Settings", "Wendlow"}));
    // A second open of the entry starts from the Settings list again, with one pane.
    settings.call({{"cmd", "settings.open"}, {"entry", "Wendlow"}});
    EXPECT_EQ(settings.call({{"cmd", "screen"}})["stack"], (device::Json{"Settings", "Wendlow"}));
    EXPECT_FALSE(settings.call({{"cmd", "settings.open"}, {"entry", "Nope"}}).value("ok", true));
    // A finger gets there too: back to the list, then a tap on the entry's row.
    settings.call({{"cmd", "settings.back"}});
    EXPECT_EQ(settings.call({{"cmd", "screen"}})["stack"], (device::Json{"Settings"}));
    settings.call({{"cmd", "tap"}, {"label", "Wendlow"}});
    EXPECT_EQ(settings.call({{"cmd", "screen"}})["stack"], (device::Json{"Settings", "Wendlow"}));
}

// Pulling the pane down stretches its header image as the pane asks, and the
// layout passes that the app runs between requests leave it so: the header is
// not marked for layout, so its constraints do not put the image back. When
// the scroll comes to rest, the image takes the pane's frame for that offset.
TEST_F(InstalledDevice, PullingThePaneDownStretchesTheHeaderImageUntilTheScrollRests) {
    auto settings = phone().settings();
    ASSERT_TRUE(settings.call({{"cmd", "settings.open"}}).value("ok", false));
    auto opened = settings.call({{"cmd", "settings.state"}});
    const double width = opened["headerView"]["frame"][2].get<double>();
    ASSERT_GT(width, 20);
    EXPECT_EQ(opened["headerImageView"]["frame"], (device::Json{10, 40, width - 20, 120}));  // from the constraints

    auto pulled = settings.call({{"cmd", "settings.scroll"}, {"y", -200}});
    ASSERT_TRUE(pulled.value("ok", false)) << pulled.dump();
    const device::Json stretched{10, -96, width - 20, 256};
    EXPECT_EQ(settings.call({{"cmd", "settings.state"}})["headerImageView"]["frame"], stretched);
    // Another request, another layout pass: still stretched.
    settings.call({{"cmd", "settings.rows"}});
    EXPECT_EQ(settings.call({{"cmd", "settings.state"}})["headerImageView"]["frame"], stretched);

    ASSERT_TRUE(settings.call({{"cmd", "settings.scroll"}, {"y", 0}}).value("ok", false));
    auto rested = settings.call({{"cmd", "settings.state"}});
    EXPECT_EQ(rested["tableOffset"], (device::Json{0, 0}));
    EXPECT_EQ(rested["headerImageView"]["frame"], (device::Json{10, 84, width - 20, 76}));
}

// The pane's title sits where a person sees it: in the Settings bar, below
// the status bar, centred; the icon inside it, 7 points in from top and bottom.
TEST_F(InstalledDevice, PaneTitleSitsInTheBarBelowTheStatusBar) {
    auto settings = phone().settings();
    ASSERT_TRUE(settings.call({{"cmd", "settings.open"}}).value("ok", false));
    auto state = settings.call({{"cmd", "settings.state"}});
    const auto& title = state["titleViewScreenFrame"];
    ASSERT_TRUE(title.is_array()) << state.dump();
    EXPECT_EQ(title[1], 44);  // the bar's top, under the status bar
    EXPECT_EQ(title[3], 44);
    EXPECT_GT(title[2].get<double>(), 0);
    EXPECT_DOUBLE_EQ(title[0].get<double>() + title[2].get<double>() / 2, 375.0 / 2);
    EXPECT_EQ(state["iconView"]["screenFrame"],
              (device::Json{title[0], 51, title[2], 30}));
    // The header image lies below the bar.
    EXPECT_GE(state["headerImageView"]["screenFrame"][1].get<double>(), 88);
}

TEST_F(InstalledDevice, ApplicationListRowListsTheDevicesApps) {
    auto settings = phone().settings();
    settings.call({{"cmd", "settings.open"}});
    auto list = settings.call({{"cmd", "settings.open-row"}, {"key", "blacklistedApps"}});
    ASSERT_TRUE(list.value("ok", false)) << list.dump();
    std::vector<std::string> labels;
    for (auto& row : list["rows"]) labels.push_back(row.value("label", ""));
    for (const char* app : {"Notes", "Messenger", "Reddit", "Qamus", "Messages"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), app), labels.end()) << app << " in " << list["rows"].dump();
}

TEST(DeviceBoot, FreshDevicesAreSeparateAndRemovedUnlessKept) {
    fs::path removed, kept;
    auto notesOf = [](const device::Device& d) {
        for (auto& p : d.installedApps())
            if (p.bundleId == "com.example.notes") return p.launchPath;
        return std::string();
    };
    {
        auto a = device::Device::boot();
        auto b = device::Device::boot();
        EXPECT_NE(a.folder(), b.folder());
        for (const char* dir : {"Applications/Preferences.app", "System/Library/CoreServices/SpringBoard.app",
                                "var/containers/Bundle/Application", "var/jb", "var/log"})
            EXPECT_TRUE(fs::is_directory(a.folder() / dir)) << dir;
        // Sample apps get fresh container folders on every device.
        EXPECT_FALSE(notesOf(a).empty());
        EXPECT_NE(notesOf(a), notesOf(b));
        EXPECT_FALSE(a.installed());
        b.keep();
        removed = a.folder();
        kept = b.folder();
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));
    fs::remove_all(kept);
}

TEST(DeviceBoot, RefusesAFolderThatHoldsSomethingElse) {
    TempFolder where;
    std::ofstream(where.path / "notes.txt") << "mine";
    EXPECT_THROW(device::Device::boot(where.path), std::runtime_error);
    EXPECT_FALSE(fs::exists(where.path / "Applications"));
}

}  // namespace
