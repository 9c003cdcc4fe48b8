// Seeding and migration of the exclusion list against real settings files,
// in app processes that pass the start-up gate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "TweakDevice.h"

using namespace tweaktest;

namespace {

constexpr const char* kNotes = "/var/containers/Bundle/Application/0D6C4A52/Notes.app/Notes";

std::multiset<std::string> listOf(const json& settings) {
    std::multiset<std::string> out;
    if (!settings.contains("blacklistedApps")) return out;
    for (const auto& item : settings["blacklistedApps"]) out.insert(item.is_string() ? item.get<std::string>() : item.dump());
    return out;
}

std::multiset<std::string> defaults() {
    return {defaultBlacklistedApps().begin(), defaultBlacklistedApps().end()};
}

}  // namespace

TEST(SettingsDomain, NewDomainEndsMigratedWithTheDefaultList) {
    TweakDevice device;
    device.installApp(kNotes, "com.apple.mobilenotes");
    ASSERT_FALSE(device.run(kNotes).is_null());
    json settings = readSettings(device);
    // Exactly these keys: the list and the flag; no option key, no old-form key.
    std::set<std::string> keys;
    for (auto& [key, value] : settings.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"blacklistedApps", "alreadyMigratedToAltList"}));
    EXPECT_EQ(listOf(settings), defaults());
    EXPECT_EQ(settings["alreadyMigratedToAltList"], true);
}

// Existing files are never seeded; the migration moves every dotted key,
// whatever its value, keeps duplicates, and leaves everything else.
TEST(SettingsDomain, MigrationMovesOldFormKeysOnce) {
    struct Case {
        const char* name;
        std::string before;  // raw file contents
        std::multiset<std::string> list;
        json keptKeys;  // keys (other than the list and the flag) that must stay, with their values
        bool switchedOff = false;
    };
    const Case cases[] = {
        {"empty file", "", {}, json::object()},
        {"option keys only",
         plist("<key>enabled</key><true/><key>hapticFeedbackStrength</key><integer>1</integer>"), {},
         {{"enabled", true}, {"hapticFeedbackStrength", 1}}},
        {"old-form keys of any value",
         plist("<key>com.a.one</key><string>NO</string><key>com.b.two</key><false/>"
               "<key>x.y</key><integer>5</integer><key>plain</key><string>stays</string>"),
         {"com.a.one", "com.b.two", "x.y"}, {{"plain", "stays"}}},
        {"duplicates",
         plist("<key>com.a.one</key><string>YES</string>"
               "<key>blacklistedApps</key><array><string>com.a.one</string></array>"),
         {"com.a.one", "com.a.one"}, json::object()},
        {"switched off still migrates",
         plist("<key>enabled</key><false/><key>com.a.one</key><string>YES</string>"), {"com.a.one"},
         {{"enabled", false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweakDevice device;
        device.installApp(kNotes, "com.apple.mobilenotes");
        writeBytes(device.settingsFile(), c.before);
        json report = device.run(kNotes);
        ASSERT_FALSE(report.is_null());
        EXPECT_EQ(report["extensions"].empty(), c.switchedOff);
        json settings = readSettings(device);
        EXPECT_EQ(listOf(settings), c.list);
        EXPECT_EQ(settings["alreadyMigratedToAltList"], true);
        std::size_t others = 0;
        for (auto& [key, value] : settings.items()) {
            if (key == "blacklistedApps" || key == "alreadyMigratedToAltList") continue;
            ++others;
            EXPECT_TRUE(c.keptKeys.contains(key)) << "left behind: " << key;
            if (c.keptKeys.contains(key)) {
                EXPECT_EQ(value, c.keptKeys[key]) << key;
            }
        }
        EXPECT_EQ(others, c.keptKeys.size());
    }
}

TEST(SettingsDomain, MigratedFlagLeavesTheFileAlone) {
    TweakDevice device;
    device.installApp(kNotes, "com.apple.mobilenotes");
    device.writeSettings("<key>alreadyMigratedToAltList</key><true/><key>com.a.one</key><string>YES</string>");
    const std::string before = readBytes(device.settingsFile());
    ASSERT_FALSE(device.run(kNotes).is_null());
    EXPECT_EQ(readBytes(device.settingsFile()), before);
}

// Several apps starting at the same moment on a new domain: the file ends
// whole, migrated, with each default exactly once.
TEST(SettingsDomain, ConcurrentStartUpsOnANewDomain) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TweakDevice device;
        std::vector<std::string> paths;
        for (int i = 0; i < kProcesses; ++i) {
            paths.push_back("/var/containers/Bundle/Application/A" + std::to_string(i) + "/App.app/App");
            device.installApp(paths.back(), "com.example.app" + std::to_string(i));
        }
        std::vector<Process> processes;
        for (const auto& path : paths) processes.push_back(device.start(path));
        for (Process& process : processes) {
            std::string problem;
            EXPECT_FALSE(TweakDevice::finish(process, &problem).is_null()) << problem;
        }
        json settings = readSettings(device);
        ASSERT_TRUE(settings.is_object()) << readBytes(device.settingsFile());
        EXPECT_EQ(listOf(settings), defaults());
        EXPECT_EQ(settings["alreadyMigratedToAltList"], true);
        for (const auto& app : defaultBlacklistedApps()) EXPECT_FALSE(settings.contains(app)) << app;
    }
}

// Start-up takes the settings folder's lock for its two steps, but never waits
// for it without bound: with the folder held by a process that never lets go,
// or with no folder to lock, the launch still runs both steps and says in the
// system log that it went on without the lock. (A wait without bound would
// leave the host hanging here until the test's own time limit.)
TEST(SettingsDomain, StartUpGoesOnWithoutALockItCannotHave) {
    struct Case {
        const char* name;
        bool holdFolder;    // this test process holds the folder's lock throughout
        bool removeFolder;  // there is no settings folder at all
        const char* logLine;
    };
    const Case cases[] = {
        {"held by a process that never lets go", true, false,
         "Wendlow: the settings folder stayed locked by another process; preparing the exclusion list without its lock"},
        {"missing", false, true,
         "Wendlow: the settings folder cannot be opened; preparing the exclusion list without its lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweakDevice device;
        device.installApp(kNotes, "com.apple.mobilenotes");
        fs::path folder = device.settingsFile().parent_path();
        if (c.removeFolder) fs::remove_all(folder);
        int holder = -1;
        if (c.holdFolder) {
            holder = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }

        json report = device.run(kNotes);
        if (holder >= 0) ::close(holder);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["state"]["appName"], "com.apple.mobilenotes");

        std::string log = readBytes(device.root() / "var/log/syslog");
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        if (!c.removeFolder) {
            json settings = readSettings(device);
            ASSERT_TRUE(settings.is_object()) << readBytes(device.settingsFile());
            EXPECT_EQ(listOf(settings), defaults());
            EXPECT_EQ(settings["alreadyMigratedToAltList"], true);
        }
    }
}
