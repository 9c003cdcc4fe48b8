// The simulated device as the command line and the tests see it: a folder
// laid out like the phone's "/", a supervisor that runs real processes on it,
// and a channel to each process.
//
//   auto phone = device::Device::boot();            // a fresh folder
//   phone.install(buildDir);                        // the package, rootless layout
//   auto notes = phone.launch("com.example.notes");
//   notes.call({{"cmd", "drag"}, {"from", {300, 400}}, {"to", {20, 400}}});
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace device {

using Json = nlohmann::json;

// One running process of the device.
struct ProcessInfo {
    int pid = 0;
    std::string name;          // executable name ("Notes", "SpringBoard")
    std::string bundleId;      // empty for processes without a bundle
    std::string launchPath;    // device path, argv[0]
    bool hasControlChannel = false;  // app hosts answer calls; tools and services may not
    std::string kind;          // installed apps only: app, springboard, settings, service, extension, fileprovider
};

// What a device program printed and how it ended (Device::spawn).
struct ProgramResult {
    int status = 0;       // its exit status; 128 + N when signal N ended it
    std::string output;   // standard output and standard error, interleaved
};

// Something the device recorded: a haptic tap, a system sound, a log line.
struct Event {
    std::uint64_t sequence = 0;
    std::string kind;      // "haptic", "sound", "log"
    std::string process;   // name of the process it came from
    std::string text;      // "impact light (style 0)", "system sound 1519", the log line
};

class App;

class Device {
public:
    // A fresh device in a new temporary folder (removed on destruction unless kept),
    // or the device kept in `folder` (made when missing).
    static Device boot(std::optional<std::filesystem::path> folder = std::nullopt);
    ~Device();
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;

    const std::filesystem::path& folder() const;
    // A fresh device is removed, and its processes ended, on destruction unless kept.
    // A device booted on a given folder keeps running in the background (its
    // supervisor is a process of its own) until shutdown().
    void keep(bool keepFolder = true);
    void shutdown();
    // Whether the device's supervisor is up (its processes may be running).
    bool running() const;
    // Ends every process and puts the folder back as a new device: no package,
    // no preferences, no log.
    void erase();

    // Installs the build into the device as a rootless package would be
    // (`cmake --install <buildDir> --prefix <folder>`), plus the device's own programs.
    void install(const std::filesystem::path& buildDir);
    bool installed() const;
    // Whether the device holds `buildDir` as it is now: installed from that
    // folder, and none of what the install copies or the processes run has
    // changed there since.
    bool upToDate(const std::filesystem::path& buildDir) const;
    // The build folder the device was last installed from (empty when none).
    std::filesystem::path installedFrom() const;

    // Starts an app by bundle identifier or display name, or returns the running one.
    App launch(const std::string& appNameOrBundleId);
    // Starts one new process per device launch path, all at the same moment, and
    // waits until each answers (also several processes of one bundle).
    std::vector<App> start(const std::vector<std::string>& launchPaths);
    App springBoard();
    App settings();
    // Ends SpringBoard and every app, then starts SpringBoard again.
    void respring();
    void terminate(const std::string& appNameOrBundleId);
    std::vector<ProcessInfo> processes() const;
    // Runs a device program (a device path such as /usr/bin/killall, or a name
    // looked up in the device's PATH) to its end, as a process of the device would.
    ProgramResult spawn(const std::string& program, const std::vector<std::string>& arguments);
    // Waits until a process of this executable name, other than the one with
    // `notPid`, has started and answers (SpringBoard after a respring, say);
    // nothing when none did within `timeout`.
    std::optional<ProcessInfo> waitForProcess(const std::string& name, int notPid,
                                              std::chrono::milliseconds timeout) const;

    // The apps installed on the device: display name, bundle id, launch path, kind.
    std::vector<ProcessInfo> installedApps() const;

    // Haptics, sounds and log lines recorded since `after`.
    std::vector<Event> events(std::uint64_t after = 0) const;
    std::vector<std::string> logLines() const;  // the kept old files and the current one, oldest first
    // Lines logged after `mark` (0: all kept); moves `mark` on. Follows the log across rotations.
    std::vector<std::string> newLogLines(std::uint64_t& mark) const;
    // The same for the device in `folder`, without a Device: reading the log
    // touches nothing of the device, so it may follow one another command drives.
    static std::vector<std::string> newLogLinesIn(const std::filesystem::path& folder, std::uint64_t& mark);

    // Preference domains, like `defaults`.
    Json readDomain(const std::string& domain) const;  // whole domain as JSON, {} when absent
    void writeDefault(const std::string& domain, const std::string& key, const Json& value);
    // Without a key the domain's file goes.
    void deleteDefault(const std::string& domain, const std::optional<std::string>& key);
    // The domains that have a file on the device, sorted.
    std::vector<std::string> domains() const;
    // A domain as XML property-list bytes, as `defaults export` writes it.
    std::string exportDomain(const std::string& domain) const;
    // Replaces a domain with a property list (XML or binary) or a JSON object;
    // throws, changing nothing, when the bytes are neither or not a dictionary.
    void importDomain(const std::string& domain, const std::string& bytes);

    struct Impl;

private:
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A handle on one running app process.
class App {
public:
    const ProcessInfo& info() const;
    bool running() const;
    // Sends one request and waits for the answer ({"ok": true, ...} or {"ok": false, "error": "..."}).
    Json call(const Json& request, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    struct Impl;
    explicit App(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace device
