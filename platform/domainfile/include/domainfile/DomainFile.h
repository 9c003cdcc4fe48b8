// The preference-file protocol, shared by every process of a device and by
// the tools that read and write domains from outside (`defaults`):
//
//   lock   an exclusive flock on "<file>.lock" beside the domain, for as long
//          as one read-change-write takes;
//   read   the whole file, refused past kMaxFileBytes;
//   aside  a file that cannot be read, or that holds more than the reader
//          understood, is kept as "<file>.corrupt-<time>[-<n>]", never over an
//          earlier one;
//   write  a temporary ".<name>.tmp-<pid>-<n>-<random>" in the same folder,
//          flushed and renamed over the file, so readers see the old file or
//          the new one; temporaries left by writers that died are removed on
//          the next write of that domain.
//
// Everything stays inside the device: the folder of the domain must resolve
// to a place inside the device folder, and the lock and temporary files are
// opened without following links, so a link planted in the device cannot
// make a write land outside it. A process opens each folder it writes in
// once and then works through that descriptor (openat, renameat, fsync), after
// one lstat that confirms the path still names that folder; a folder that was
// replaced is looked up and checked again. Plain POSIX and the C++ library only; no
// object runtime, so the command line links it as the processes do.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace domainfile {

// True when `folder` (which need not exist yet) resolves to a place inside
// `deviceRoot`; otherwise false with the reason.
bool folderInside(const std::filesystem::path& deviceRoot, const std::filesystem::path& folder,
                  std::string* problem);

// Creates the folder of `file` when missing, after checking that it stays inside `deviceRoot`.
bool prepareFolder(const std::filesystem::path& deviceRoot, const std::filesystem::path& file, std::string* problem);

struct OpenFolder;
struct HeldLockFile;

// Holds the lock of a domain file for as long as it lives. The lock file stays
// open in the process between locks; only the flock is taken and given up.
class Lock {
public:
    Lock(const std::filesystem::path& deviceRoot, const std::filesystem::path& file);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& problem() const { return problem_; }

    // The file's status as the locked folder holds it now, links not
    // followed; false (errno set) when there is none or the lock is not held.
    bool look(struct stat& status) const;
    // The folder it was taken in, checked then: a replacement under this lock
    // works in it without looking the folder up again.
    const std::shared_ptr<OpenFolder>& folder() const { return folder_; }
    const std::string& folderText() const { return folderText_; }

private:
    std::shared_ptr<OpenFolder> folder_;
    std::string folderText_, name_;
    HeldLockFile* file_ = nullptr;
    std::unique_lock<std::mutex> inProcess_;
    int fd_ = -1;
    std::string problem_;
};

enum class ReadResult { missing, read, failed };

// Reads the whole regular file, of at most kMaxFileBytes, without waiting on
// a pipe; a link is followed only when asked (never for a domain file).
// `missing` when there is none.
ReadResult readFile(const std::filesystem::path& file, std::string& bytes, std::string* problem,
                    struct stat* status = nullptr, bool followLink = false);
// The same for `name` in the folder open at `folderFd` (a checked folder held
// open: one step instead of a walk of every name); `file` is its path, for the reasons.
ReadResult readFileAt(int folderFd, const std::string& name, const std::filesystem::path& file, std::string& bytes,
                      std::string* problem, struct stat* status = nullptr);

// readFileAt in two steps, for a reader that decides by the file's status
// whether to read it at all: the name opened in the folder as readFileAt
// opens it (a link is not followed), and its status taken from the open file.
// Open only when that found a regular file; any other answer (none there, a
// link, anything but a regular file, an error) is readFileAt's to give.
class OpenedFile {
public:
    OpenedFile(int folderFd, const std::string& name);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool open() const { return fd_ >= 0; }
    const struct stat& status() const { return status_; }
    // Reads it whole, as readFileAt does after its open, and lets it go. Once, while open.
    ReadResult read(const std::filesystem::path& file, std::string& bytes, std::string* problem);

private:
    struct stat status_ {};  // before fd_: the open fills it in
    int fd_ = -1;
};

// Moves the file aside under a name no other file has; the new name, or nothing.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, std::string* problem);
// Copies `bytes` (the file as it was read) aside the same way, leaving the file in place.
std::optional<std::filesystem::path> copyAside(const std::filesystem::path& file, std::string_view bytes,
                                               std::string* problem);

// Replaces `file` with `bytes` atomically: one flush of the new file, one of
// the folder. With `minimumMtimeNs`, the new file's modification time is at
// least that (so readers comparing stamps see the change). `written`, when
// given, receives the new file's status, as a reader's stat will find it.
// Under `heldLock` (taken on this file), its folder is the one written in.
bool replace(const std::filesystem::path& file, std::string_view bytes, std::string* problem,
             std::optional<std::int64_t> minimumMtimeNs = std::nullopt, struct stat* written = nullptr,
             const Lock* heldLock = nullptr);

}  // namespace domainfile
