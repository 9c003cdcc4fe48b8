// The commands of wendlow-sim, one function each; main() only parses arguments.
// Each returns the exit status (see Exit in Session.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Pictures.h"

namespace sim {

struct Globals {
    std::optional<std::filesystem::path> deviceFolder;  // --device: keep and reuse this folder
    std::filesystem::path buildDir;                     // the build to install
    bool color = false;
    bool json = false;        // --json: everything on standard output is JSON, errors included
    std::string commandLine;  // what was typed, for a command that waits for this one
};

// Scenarios (Commands.cpp). `frames`: keep a picture of every touch of each
// gesture, a folder per gesture inside it; `pictures`: keep a picture after
// every step of the tour that changes the screen.
int runCommand(const Globals& globals, const std::vector<std::string>& files, const std::filesystem::path& frames = {});
int demoCommand(const Globals& globals, const std::filesystem::path& pictures = {});
int shellCommand(const Globals& globals);

// The device and its processes (DeviceCommands.cpp).
int bootCommand(const Globals& globals);
int shutdownCommand(const Globals& globals);
int eraseCommand(const Globals& globals);
int installCommand(const Globals& globals, bool force);
int appsCommand(const Globals& globals);
int launchCommand(const Globals& globals, const std::string& app);
int terminateCommand(const Globals& globals, const std::string& app);
int spawnCommand(const Globals& globals, const std::string& program, const std::vector<std::string>& arguments);
int psCommand(const Globals& globals);
// Starts APP (taps `taps` first, as inspect does) and writes a picture of its screen to `file`.
int screenshotCommand(const Globals& globals, const std::string& app, const std::string& file,
                      const std::vector<std::string>& taps, const PictureOptions& options);
int inspectCommand(const Globals& globals, const std::string& app, const std::vector<std::string>& taps);

struct LogFilter {
    std::string process;  // only lines of this process (name, as the log writes it)
    std::string grep;     // only entries that hold this text
    bool follow = false;
};
int logCommand(const Globals& globals, const LogFilter& filter);

// Preferences (DefaultsCommand.cpp): ACTION and its words as macOS's `defaults` takes them.
struct DefaultsArgs {
    std::string action;              // read, write, delete, domains, export, import
    std::vector<std::string> words;  // DOMAIN [KEY [VALUE...]] or DOMAIN FILE
    std::string type;                // --type / -int, -bool, ...: take VALUE as this type
    bool arrayAdd = false, arrayRemove = false;
};
int defaultsCommand(const Globals& globals, const DefaultsArgs& args);

}  // namespace sim
