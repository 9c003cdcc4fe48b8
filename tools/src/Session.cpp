/*
 * Boots the device a command works on, guards a kept folder with an exclusive flock, and turns
 * signals and failures into messages and exit statuses. A Session takes the lock first, then boots
 * the device, leaves a JSON note about itself in the folder and installs the build where needed; a
 * later command that finds the lock taken reads that note to say whom it waits for. The interrupt
 * flag and pipe are process-wide: catchInterrupts() has to run before a signal can set them, and
 * the wait for the lock checks the same flag.
 */
#include "Session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace sim {

namespace {

// Who holds a folder, for the message of the one that waits.
fs::path holderNote(const fs::path& folder) { return folder / "var/run/wendlow/command.json"; }

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::atomic<bool> interruptedFlag{false};
// The handler also writes a byte here, on whatever thread took the signal,
// and nothing reads it: from the first interrupt on, the read end stays
// readable for every wait that watches it.
int interruptPipe[2] = {-1, -1};

// The flag is set before the byte is written, so whoever the pipe wakes finds it set. errno is put
// back because the signal may land between a failed call and its errno check, as in the flock loop
// below.
void onInterrupt(int) {
    const int saved = errno;
    interruptedFlag = true;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(interruptPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void catchInterrupts() {
    // Made only once, and before the handlers are installed. O_NONBLOCK keeps the handler from
    // hanging on a full pipe; without a pipe the flag alone still works.
    if (interruptPipe[0] < 0 && ::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        interruptPipe[0] = interruptPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool interrupted() { return interruptedFlag; }
const std::atomic<bool>& interruptFlag() { return interruptedFlag; }
int interruptDescriptor() { return interruptPipe[0]; }

int lockDeviceFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The lock is on the folder itself, so it needs no file in it: an empty
    // folder stays empty until the device is laid out in it.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string who = "another wendlow-sim";
        std::ifstream in(holderNote(folder));
        // A missing or half-written note gives a discarded value instead of an exception, and the
        // message keeps its general wording.
        nlohmann::json note = nlohmann::json::parse(in, nullptr, false);
        if (note.is_object())
            who += " (pid " + std::to_string(note.value("pid", 0)) + ": " + note.value("command", "?") + ")";
        std::cerr << "wendlow-sim: " << folder.string() << " is in use by " << who
                  << "; waiting for it to finish" << std::endl;
        // catchInterrupts() leaves SA_RESTART out, so a signal ends flock with EINTR and the flag
        // gets looked at here.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            if (!interrupted()) continue;
            // Nothing of the device is ours yet: nothing to put away.
            std::cerr << "wendlow-sim: interrupted while waiting for " << folder.string() << std::endl;
            // An exception would end in main as exit 2; leaving here keeps 130.
            std::exit(kInterrupted);
        }
    }
    return fd;
}

Session::Session(const Globals& globals, Install install) : globals_(globals) {
    if (globals.deviceFolder) {
        lockFd_ = lockDeviceFolder(*globals.deviceFolder);
        if (lockFd_ < 0) throw BadInput("cannot open the device folder " + globals.deviceFolder->string());
    }
    device_.emplace(device::Device::boot(globals.deviceFolder));
    if (globals.deviceFolder) {
        device_->keep(true);
        std::ofstream(holderNote(device_->folder()))
            << nlohmann::json{{"pid", ::getpid()}, {"command", globals.commandLine}}.dump() << '\n';
    }
    if (install == Install::Never) return;
    if (!device_->installed()) {
        if (globals.deviceFolder)
            std::cerr << "wendlow-sim: installing " << globals.buildDir.string() << " into "
                      << device_->folder().string() << std::endl;
        device_->install(globals.buildDir);
    } else if (!device_->upToDate(globals.buildDir)) {
        const fs::path from = device_->installedFrom();
        // Paths are compared as written, and the result picks only the message: either way the
        // build is installed.
        if (from == fs::absolute(globals.buildDir)) {
            std::cerr << "wendlow-sim: the build in " << globals.buildDir.string() << " changed since "
                      << device_->folder().string() << " was installed; installing it again (the device restarts)"
                      << std::endl;
        } else {
            std::cerr << "wendlow-sim: " << device_->folder().string() << " holds the build from " << from.string()
                      << "; installing " << globals.buildDir.string() << " instead (the device restarts)" << std::endl;
        }
        device_->install(globals.buildDir);
    }
}

Session::~Session() {
    // The device goes before the lock, or a waiting command could boot in the folder while this
    // one still uses it.
    device_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

int fail(const Globals& globals, int code, const std::string& message) {
    if (globals.json)
        std::cout << nlohmann::json{{"ok", false}, {"error", message}, {"exit", code}}.dump(2) << std::endl;
    else
        std::cerr << "wendlow-sim: " << message << std::endl;
    return code;
}

void printJson(const nlohmann::json& j) { std::cout << j.dump(2) << std::endl; }

std::string installedAppList(const device::Device& device) {
    std::string list;
    for (const auto& app : device.installedApps()) list += (list.empty() ? "" : ", ") + app.name;
    return list;
}

device::ProcessInfo findInstalledApp(const device::Device& device, const std::string& what) {
    auto apps = device.installedApps();
    // Exact matches are tried over the whole list first: with apps "notes" and "Notes" installed,
    // "Notes" finds the second, not the first that fits when case is ignored.
    for (const auto& app : apps)
        if (app.bundleId == what || app.name == what || fs::path(app.launchPath).filename() == what) return app;
    for (const auto& app : apps)
        if (lower(app.bundleId) == lower(what) || lower(app.name) == lower(what)) return app;
    throw BadInput("no app called \"" + what + "\" is installed; the installed apps: " + installedAppList(device));
}

}  // namespace sim
