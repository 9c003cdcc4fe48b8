// The device one command works on, and how a command ends when it cannot.
//
// A folder named with --device serves one command at a time: the session holds
// a lock on the folder for as long as the command runs, and a second command
// waits for it, saying so. The build is installed when the device has none, and
// installed again only when it changed since (saying so), so a device kept
// between commands keeps its running apps.
#pragma once

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include <device/Device.h>

#include "Commands.h"

namespace sim {

// Input the command cannot use (an unknown app, label, file or option): exit 2.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Exit statuses, the same for every command.
enum Exit { kHeld = 0, kFailed = 1, kBadInput = 2, kInterrupted = 130 };

class Session {
public:
    enum class Install { IfNeeded, Never };
    Session(const Globals& globals, Install install);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    device::Device& device() { return *device_; }
    // A temporary device that goes when the command ends.
    bool throwaway() const { return !globals_.deviceFolder; }

private:
    const Globals& globals_;
    int lockFd_ = -1;
    std::optional<device::Device> device_;
};

// Ctrl-C, SIGTERM or a closed terminal set the flag; commands stop between
// steps (a `wait` step ends early) and exit with kInterrupted. Without
// SA_RESTART a shell waiting for a line wakes up too.
void catchInterrupts();
bool interrupted();
const std::atomic<bool>& interruptFlag();
// Readable from the first interrupt on, so that a command waiting on
// descriptors wakes at once, whichever thread took the signal; -1 before
// catchInterrupts().
int interruptDescriptor();

// Takes the lock on a device folder (made when missing), waiting while another
// command holds it; -1 when the folder cannot be opened.
int lockDeviceFolder(const std::filesystem::path& folder);

// Prints an error the way the command's output is read (a line on standard
// error, or a JSON object on standard output) and returns `code`.
int fail(const Globals& globals, int code, const std::string& message);
// A command's answer under --json, indented, on standard output.
void printJson(const nlohmann::json& j);

// "Notes, Reddit, …": the apps a name could have meant, for error messages.
std::string installedAppList(const device::Device& device);
// The installed app called `nameOrId` (bundle id, name or executable, also
// ignoring case); BadInput listing the installed apps when there is none.
device::ProcessInfo findInstalledApp(const device::Device& device, const std::string& nameOrId);

}  // namespace sim
