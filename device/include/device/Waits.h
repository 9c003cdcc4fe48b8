// Waits that no clock decides: for descriptors to become readable, for a
// process to end (its pidfd becomes readable then), for a change in a folder.
// A deadline only bounds them; an interrupted poll goes on waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace device {

// Waits until one of `fds` (those >= 0, at most four) is readable or `until`
// passes (never, for time_point::max()); true when one is.
bool waitReadable(std::initializer_list<int> fds, std::chrono::steady_clock::time_point until);

// A descriptor that becomes readable when process `pid` has ended, -1 when
// there is no such process (or no pidfd on this kernel).
int processEndDescriptor(int pid);

// True while process `pid` is there and has not ended: one that ended and
// that nobody has waited for yet still answers kill(), so its state is read
// too. Where the state cannot be read, a process that answers counts as running.
bool processRuns(int pid);

// Waits until process `pid` has ended or `until` passes; true when it ended,
// false also when it cannot be watched (it is gone already, or no pidfd).
bool waitForProcessEnd(int pid, std::chrono::steady_clock::time_point until);

// Changes in one folder, seen through inotify: a descriptor that becomes
// readable once one of `events` (IN_CREATE, IN_DELETE, ...) happened there,
// and the changes taken in one go. Made before the folder is looked at and
// taken before each look after that, it misses nothing that happens between
// a look and the next wait.
class FolderWatch {
public:
    FolderWatch(const std::filesystem::path& folder, std::uint32_t events);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // -1 when the folder could not be watched.
    int descriptor() const { return fd_; }
    // False when the folder could not be watched, and once it was removed
    // (or moved away, for a watch that asked for IN_MOVE_SELF).
    bool watching() const { return fd_ >= 0 && !gone_; }
    // Takes the changes queued, without waiting; true when one was about a
    // name that `about` accepts, or about the folder itself, or when changes
    // were lost (too many queued), since any of those may have been.
    bool takeChanges(const std::function<bool(std::string_view name)>& about);
    // The same whatever they were about: true when there were any.
    bool takeChanges() {
        return takeChanges([](std::string_view) { return true; });
    }

private:
    int fd_ = -1;
    bool gone_ = false;
};

}  // namespace device
