// Device paths. Every absolute path the system uses ("/var/jb/...") names a
// place on the simulated phone; the process was started with the folder that
// stands for the phone's "/" (the environment variable WENDLOW_DEVICE_ROOT)
// and every file operation maps its path into that folder. A path that would
// leave it (through "..", or a link pointing out) is refused.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/StandInExport.h"

namespace device FOUNDATION_STANDIN_EXPORT {

// The device folder of this process, or empty when none was given.
const std::filesystem::path& root();

// Switches the device folder (tests; the supervisor sets the environment).
void setRoot(const std::filesystem::path& folder);

// The host path for a device path, or nothing (with the reason in *error).
// When the last name was found and is not a link, *leafStatus holds what
// its lstat (so also its stat) gave; otherwise its st_mode is 0. A plain
// string: most callers only open it, and a filesystem::path would split it
// into its names first.
std::optional<std::string> hostPath(std::string_view devicePath, std::string* error = nullptr,
                                    struct stat* leafStatus = nullptr);

// A folder the walk holds open (O_PATH) since it found it: a name asked again
// is looked at from it in one step, after the check that the spelled path
// still leads to it.
struct HeldFolder {
    int fd = -1;
    explicit HeldFolder(int fd) : fd(fd) {}
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();
};

// hostPath, and, for a name whose folder the walk holds (one asked again, or
// one found in a single step), that folder and the name in it (`folder` null
// otherwise), so that the file can be opened from there.
struct HostFile {
    std::string path;
    std::shared_ptr<const HeldFolder> folder;
    std::string name;
};
std::optional<HostFile> hostFile(std::string_view devicePath, std::string* error = nullptr,
                                 struct stat* leafStatus = nullptr);
// The same, written into `found` (reusing what it holds) when it is found;
// `found` is left as it was otherwise.
bool hostFile(std::string_view devicePath, HostFile& found, std::string* error = nullptr,
              struct stat* leafStatus = nullptr);

// For a name asked before whose folder the walk holds: true, with `found`
// written as hostFile writes it, when the folder's path as spelled still
// leads to the folder held. The name itself is not looked at: the caller
// opens it from the folder held, without following a link, and asks
// hostFile when that does not find a regular file there (a link among them).
// False otherwise: the caller asks hostFile.
bool knownFolder(std::string_view devicePath, HostFile& found);

// The device path for a host path inside the device folder, or nothing.
std::optional<std::string> devicePath(const std::filesystem::path& hostPath);

}  // namespace device
