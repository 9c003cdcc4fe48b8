// A device folder with the tweak installed, and app processes started on it
// through the test host: each run is a fresh process whose argv[0] is the
// launch path, so start-up runs there exactly once.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/Foundation.h"

extern char** environ;

namespace tweaktest {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr const char* kSettingsFile = "var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist";
inline constexpr const char* kTweakFolder = "var/jb/Library/MobileSubstrate/DynamicLibraries";

inline const std::vector<std::string>& defaultBlacklistedApps() {
    static const std::vector<std::string> apps = {
        "com.atebits.Tweetie2", "com.facebook.Facebook", "com.christianselig.Apollo",
        "ph.telegra.Telegraph", "com.reddit.Reddit",     "com.spotify.client",
        "com.hegenberg.BetterTouchToolRemote", "com.intsig.CamScanner"};
    return apps;
}

inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An XML plist whose root dictionary holds the given body ("<key>..</key><true/>").
inline std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

struct Process {
    pid_t pid = -1;
    int output = -1;
};

class TweakDevice {
public:
    TweakDevice() {
        static int counter = 0;
        root_ = fs::temp_directory_path() / ("wendlow-tweak-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter++));
        fs::remove_all(root_);
        fs::create_directories(root_ / kTweakFolder);
        fs::create_directories(root_ / "var/jb/var/mobile/Library/Preferences");
        // A copy, not a link: the device refuses paths that lead out of its folder.
        fs::copy_file(WENDLOW_MODULE, root_ / kTweakFolder / "Wendlow.dylib");
        fs::copy_file(WENDLOW_FILTER_PLIST, root_ / kTweakFolder / "Wendlow.plist");
        // The tweak names Cephei by its place in the device. A link to the
        // built one, which the host has loaded already: the dynamic loader
        // finds it is that file and loads no second copy.
        fs::create_directories(root_ / "var/jb/usr/lib");
        fs::create_symlink(CEPHEI_LIBRARY, root_ / "var/jb/usr/lib" / fs::path(CEPHEI_LIBRARY).filename());
    }
    ~TweakDevice() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TweakDevice(const TweakDevice&) = delete;
    TweakDevice& operator=(const TweakDevice&) = delete;

    const fs::path& root() const { return root_; }
    fs::path settingsFile() const { return root_ / kSettingsFile; }
    fs::path host(const std::string& devicePath) const { return root_ / devicePath.substr(1); }

    // The .app folder of `launchPath`, with an Info.plist when there is an identifier.
    void installApp(const std::string& launchPath, const std::optional<std::string>& bundleIdentifier) {
        fs::path folder = host(launchPath).parent_path();
        fs::create_directories(folder);
        if (bundleIdentifier) {
            writeBytes(folder / "Info.plist",
                       plist("<key>CFBundleIdentifier</key><string>" + *bundleIdentifier + "</string>"));
        }
    }

    void writeSettings(const std::string& body) { writeBytes(settingsFile(), plist(body)); }

    Process start(const std::string& launchPath, const std::vector<std::string>& arguments = {},
                  const std::vector<std::string>& environment = {}) const {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

        std::vector<std::string> argumentText{launchPath};
        argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : argumentText) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> environmentText;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("WENDLOW_", 0) != 0) environmentText.push_back(entry);
        }
        environmentText.push_back("WENDLOW_DEVICE_ROOT=" + root_.string());
        environmentText.insert(environmentText.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& e : environmentText) envp.push_back(e.data());
        envp.push_back(nullptr);

        Process process;
        if (posix_spawn(&process.pid, TWEAK_TEST_HOST, &actions, nullptr, argv.data(), envp.data()) != 0) {
            process.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        process.output = pipeEnds[0];
        return process;
    }

    // The report of a finished process; a JSON null (and a test failure) when it did not exit cleanly.
    static json finish(Process process, std::string* problem) {
        std::string output;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(process.output, buffer, sizeof buffer)) > 0) output.append(buffer, n);
        ::close(process.output);
        int status = 0;
        if (process.pid < 0 || ::waitpid(process.pid, &status, 0) != process.pid) {
            *problem = "the host did not start";
            return nullptr;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *problem = "the host ended with status " + std::to_string(status) + "; output: " + output;
            return nullptr;
        }
        json report = json::parse(output, nullptr, false);
        if (report.is_discarded()) *problem = "unreadable report: " + output;
        return report.is_discarded() ? json(nullptr) : report;
    }

    json run(const std::string& launchPath, const std::vector<std::string>& arguments = {},
             const std::vector<std::string>& environment = {}) const {
        std::string problem;
        json report = finish(start(launchPath, arguments, environment), &problem);
        EXPECT_TRUE(problem.empty()) << launchPath << ": " << problem;
        return report;
    }

private:
    fs::path root_;
};

// A property-list object as JSON: what the tests compare stored settings with.
inline json toJson(id object) {
    if (!object) return nullptr;
    if (ns::isString(object)) return ns::text(object);
    if (ns::isNumber(object)) {
        auto* number = objc::storage<NSNumber>(object);
        if (number->kind == NSNumber::Kind::Bool) return number->boolean;
        if (number->kind == NSNumber::Kind::Integer) return number->integer;
        return number->real;
    }
    if (ns::isArray(object)) {
        json list = json::array();
        for (id item : ns::items(object)) list.push_back(toJson(item));
        return list;
    }
    if (ns::isDictionary(object)) {
        json dictionary = json::object();
        for (auto [key, value] : ns::entries(object)) dictionary[ns::text(key)] = toJson(value);
        return dictionary;
    }
    return ns::describe(object);
}

// The settings file as the platform's reader sees it; null when absent or unreadable.
inline json readSettings(const TweakDevice& device) {
    objc::AutoreleasePool pool;
    device::setRoot(device.root());
    return toJson(ns::readPropertyList("/" + std::string(kSettingsFile)));
}

}  // namespace tweaktest
