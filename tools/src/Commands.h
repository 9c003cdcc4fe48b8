// The commands of wendlow-sim, one function each; main() only parses arguments.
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
};

// `frames`: keep a picture of every touch of each gesture, a folder per gesture inside it.
int runCommand(const Globals& globals, const std::vector<std::string>& files, bool json,
               const std::filesystem::path& frames = {});
// `pictures`: keep a picture after every step of the tour that changes the screen.
int demoCommand(const Globals& globals, bool json, const std::filesystem::path& pictures = {});
int shellCommand(const Globals& globals);
int defaultsCommand(const Globals& globals, const std::string& action, const std::string& domain,
                    const std::optional<std::string>& key, const std::optional<std::string>& value,
                    const std::string& type);
int logCommand(const Globals& globals, bool follow);
int psCommand(const Globals& globals);
// Starts APP (taps `taps` first, as inspect does) and writes a picture of its screen to `file`.
int screenshotCommand(const Globals& globals, const std::string& app, const std::string& file,
                      const std::vector<std::string>& taps, const PictureOptions& options);
int inspectCommand(const Globals& globals, const std::string& app, const std::vector<std::string>& taps, bool json);

}  // namespace sim
