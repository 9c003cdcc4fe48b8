#include "device/Waits.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace device {

using Clock = std::chrono::steady_clock;

bool waitReadable(std::initializer_list<int> fds, Clock::time_point until) {
    pollfd set[4];
    nfds_t n = 0;
    for (int fd : fds)
        if (fd >= 0 && n < 4) set[n++] = {fd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        const int r = ::poll(set, n, static_cast<int>(std::min<std::int64_t>(left, 60000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

int processEndDescriptor(int pid) {
    return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool waitForProcessEnd(int pid, Clock::time_point until) {
    const int ended = processEndDescriptor(pid);
    if (ended < 0) return false;
    const bool done = waitReadable({ended}, until);
    ::close(ended);
    return done;
}

}  // namespace device
