// The folders a process writes its shared files in (domains, the system log),
// each opened once. The lock files, the temporaries, the rename and the
// folder's flush all go through the one descriptor, so a link planted in the
// path after the folder was checked cannot redirect them. Each use costs one
// lstat of the folder's path: does it still name the folder that was opened
// (and, when a device folder is given, checked to lie inside it)? A folder
// removed and made again, or a path that now leads somewhere else, fails that
// comparison and is looked up, checked and opened afresh.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace domainfile {

// A lock file of a folder, opened once and kept open between locks, as the
// log's is. Its descriptor is one open file for every thread of the process,
// so the threads take turns on `inProcess` first; a child of fork() opens its
// own, since a lock taken through an inherited descriptor is its parent's.
struct HeldLockFile {
    int fd = -1;
    pid_t owner = 0;
    std::mutex inProcess;
};

struct OpenFolder {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string confinedTo;  // the device folder it was checked to lie in; empty when not asked
    std::uint64_t lastUse = 0;
    std::mutex listing;  // held while the descriptor is listed (its offset moves)
    std::mutex lockFilesLock;
    // By the name of the file each locks (its own name adds ".lock"), so
    // that taking a lock spells no name before the first.
    std::map<std::string, std::unique_ptr<HeldLockFile>, std::less<>> lockFiles;
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
};

// A file path's folder and name, as parts of its own text (good while the
// path lives): making a filesystem::path (as parent_path() and filename()
// do) splits it into all its names first, and a copy is made only where one
// is kept.
std::string_view folderOf(const std::filesystem::path& file);
std::string_view nameOf(const std::filesystem::path& file);

// `folder` open, or null with the reason. With `deviceRoot`, the folder is
// made when missing and must lie inside the device folder (see prepareFolder).
// The caller holds a share: a folder the cache lets go of stays open while in
// use. Safe from any thread.
std::shared_ptr<OpenFolder> openFolder(const std::string& folder, const std::filesystem::path* deviceRoot,
                                       std::string* problem);

}  // namespace domainfile
