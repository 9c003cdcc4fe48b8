// The settings file under stress: many processes seeding it at once, a
// process killed in the middle of a write, and a file that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "DeviceFixture.h"

namespace fs = std::filesystem;
using device::Json;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kDefaultExclusions = {
    "com.atebits.Tweetie2", "com.facebook.Facebook",       "com.christianselig.Apollo",
    "ph.telegra.Telegraph", "com.reddit.Reddit",           "com.spotify.client",
    "com.hegenberg.BetterTouchToolRemote", "com.intsig.CamScanner",
};

// Lays out an app bundle in a fresh container and answers its launch path.
std::string addApp(const fs::path& deviceFolder, const std::string& name, const std::string& bundleId, int n) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "5E1F%04X-0000-4000-8000-%012X", n, n);
    const std::string bundle = "/var/containers/Bundle/Application/" + std::string(uuid) + "/" + name + ".app";
    const fs::path folder = deviceFolder / bundle.substr(1);
    fs::create_directories(folder);
    std::ofstream(folder / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleExecutable</key><string>" << name << "</string>"
        << "<key>CFBundleIdentifier</key><string>" << bundleId << "</string></dict></plist>\n";
    std::ofstream(folder / "Screens.json")
        << R"({"root": "a", "screens": {"a": {"title": "A", "rows": [{"label": "B", "push": "b"}]}, "b": {"title": "B"}}})";
    std::ofstream(folder / name).put('\n');
    return bundle + "/" + name;
}

bool readsWhole(const fs::path& file, std::string* why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;  // not there yet is fine: never half there
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find("<plist") == std::string::npos || bytes.find("</plist>") == std::string::npos) {
        *why = bytes.substr(0, 200);
        return false;
    }
    return true;
}

TEST_F(InstalledDevice, FiftyAppsStartingAtOnceOnANewDomain) {
    std::vector<std::string> paths;
    std::set<std::string> excluded(kDefaultExclusions.begin(), kDefaultExclusions.end());
    std::map<std::string, std::string> expected;  // bundle id -> outcome
    for (int i = 0; i < 50; ++i) {
        std::string id = i < 8 ? kDefaultExclusions[i] : "com.example.load" + std::to_string(i);
        paths.push_back(addApp(phone().folder(), "Load" + std::to_string(i), id, i));
        expected[id] = excluded.count(id) ? "haptic only" : "full";
    }
    const fs::path file = host(kSettingsFile);
    ASSERT_FALSE(fs::exists(file));

    // A reader looks at the file as fast as it can for as long as the apps start.
    std::atomic<bool> starting{true};
    std::atomic<int> reads{0}, broken{0};
    std::string firstBroken;
    std::thread reader([&] {
        while (starting) {
            std::string why;
            if (!readsWhole(file, &why) && broken++ == 0) firstBroken = why;
            try {
                phone().readDomain("com.mavrello.wendlow");
            } catch (const std::exception& e) {
                if (broken++ == 0) firstBroken = e.what();
            }
            ++reads;
        }
    });
    // A start that fails still ends the reader, so the failure is reported, not the thread.
    std::vector<device::App> apps;
    std::string startProblem;
    try {
        apps = phone().start(paths);
    } catch (const std::exception& e) {
        startProblem = e.what();
    }
    starting = false;
    reader.join();
    ASSERT_EQ(startProblem, "");
    EXPECT_EQ(broken, 0) << firstBroken;
    EXPECT_GT(reads, 0);

    ASSERT_EQ(apps.size(), 50u);
    for (auto& app : apps) {
        Json startup = app.call({{"cmd", "startup"}});
        EXPECT_EQ(startup["outcome"], expected[app.info().bundleId]) << app.info().bundleId << " " << startup["state"].dump();
    }
    Json domain = phone().readDomain("com.mavrello.wendlow");
    std::vector<std::string> list = domain.value("blacklistedApps", std::vector<std::string>{});
    std::sort(list.begin(), list.end());
    std::vector<std::string> defaults = kDefaultExclusions;
    std::sort(defaults.begin(), defaults.end());
    EXPECT_EQ(list, defaults) << domain.dump();
    EXPECT_EQ(domain.value("alreadyMigratedToAltList", false), true);
    for (auto& id : kDefaultExclusions) EXPECT_FALSE(domain.contains(id)) << id;
}

TEST_F(InstalledDevice, ProcessKilledInTheMiddleOfAStoreWriteLeavesAWholeFile) {
    phone().launch("Notes");  // seeds and migrates the domain
    const Json before = phone().readDomain("com.mavrello.wendlow");
    // Each kill lands at another moment of the writer's loop.
    for (auto delay : {3ms, 11ms, 29ms, 47ms, 83ms}) {
        SCOPED_TRACE(delay.count());
        auto writer = phone().launch("com.example.notes");
        auto result = std::async(std::launch::async, [&] {
            return writer.call({{"cmd", "prefs.write"}, {"key", "payload"}, {"count", 1000000}, {"size", 20000}},
                               120s);
        });
        for (int i = 0; i < 1000 && !phone().readDomain("com.mavrello.wendlow").contains("payload"); ++i)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(delay);
        ::kill(writer.info().pid, SIGKILL);
        EXPECT_FALSE(result.get().value("ok", true));  // the writer died mid-loop
        phone().terminate("com.example.notes");        // collects it

        Json after = phone().readDomain("com.mavrello.wendlow");  // throws on a broken file
        ASSERT_TRUE(after.contains("payload"));
        const std::string value = after["payload"];
        EXPECT_EQ(value.rfind("write ", 0), 0u);
        EXPECT_EQ(value.size(), value.find(' ', 6) + 1 + 20000) << "a value written whole";
        for (auto& [key, v] : before.items()) EXPECT_EQ(after[key], v) << key;
    }
    // And the next process reads the domain as usual.
    EXPECT_EQ(phone().launch("Notes").call({{"cmd", "startup"}})["outcome"], "full");
}

TEST_F(InstalledDevice, CorruptSettingsFileGivesDefaultsAndIsKeptAside) {
    const fs::path file = host(kSettingsFile);
    fs::create_directories(file.parent_path());
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>enabled</key><fal";
    std::ofstream(file) << garbage;

    auto notes = phone().launch("Notes");
    Json startup = notes.call({{"cmd", "startup"}});
    EXPECT_EQ(startup["outcome"], "full");
    for (const char* key : {"enabled", "backGestureOnWholePageEnabled", "restorePreviousVCEnabled", "hapticFeedbackEnabled"})
        EXPECT_EQ(startup["state"][key], true) << key;
    EXPECT_EQ(startup["state"]["hapticFeedbackStrength"], 0);
    EXPECT_EQ(startup["state"]["springboardInjectionEnabled"], false);

    // The unreadable file is kept beside the new one, byte for byte.
    std::vector<fs::path> aside;
    for (auto& f : fs::directory_iterator(file.parent_path()))
        if (f.path().filename().string().rfind("com.mavrello.wendlow.plist.corrupt-", 0) == 0) aside.push_back(f.path());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), garbage);
    EXPECT_NO_THROW(phone().readDomain("com.mavrello.wendlow"));
    // The app works: a swipe back from the middle of a pushed screen pops it.
    notes.call({{"cmd", "tap"}, {"label", "Groceries"}});
    EXPECT_EQ(notes.call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {340, 400}}})["outcome"], "popped");
}

}  // namespace
