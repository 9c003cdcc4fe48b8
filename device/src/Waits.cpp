/*
 * Lets callers sleep until a descriptor is ready or a process ends, and collect folder changes. A
 * process end is turned into a descriptor, so waitForProcessEnd rests on waitReadable, while
 * takeChanges only drains what its watch has queued. Deadlines are steady-clock points, which wall
 * clock changes don't move.
 */
#include "device/Waits.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {

using Clock = std::chrono::steady_clock;

bool waitReadable(std::initializer_list<int> fds, Clock::time_point until) {
    pollfd set[4];
    nfds_t n = 0;
    for (int fd : fds)
        if (fd >= 0 && n < 4) set[n++] = {fd, POLLIN, 0};
    const bool forever = until == Clock::time_point::max();
    for (;;) {
        // Rounding up makes 0.4 ms left a 1 ms poll instead of an early timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        // The cap keeps the cast within int; a longer wait goes round again with the time
        // recomputed.
        const int r = ::poll(set, n, forever ? -1 : static_cast<int>(std::min<std::int64_t>(left, 60000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

int processEndDescriptor(int pid) {
    return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool waitForProcessEnd(int pid, Clock::time_point until) {
    const int ended = processEndDescriptor(pid);
    // A process already gone and collected also ends here, so false does not prove that it still
    // runs.
    if (ended < 0) return false;
    const bool done = waitReadable({ended}, until);
    ::close(ended);
    return done;
}

FolderWatch::FolderWatch(const std::filesystem::path& folder, std::uint32_t events) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), events) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::takeChanges(const std::function<bool(std::string_view name)>& about) {
    if (fd_ < 0) return false;
    alignas(inotify_event) char buffer[8192];
    bool found = false;
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) gone_ = true;
            // An event without a name is about the folder itself, or says that events were lost.
            if (event->len == 0 || about(event->name)) found = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return found;
}

bool processRuns(int pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name in parentheses may itself hold ")", so the last one counts: "7 (a) b) Z" gives
    // state Z, a zombie, which counts as ended.
    const auto close = text.rfind(')');
    return !(close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

}  // namespace device
