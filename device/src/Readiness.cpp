/*
 * Passes a one-byte ready signal through a pipe; the starter must close its own write end after
 * the spawn, or it never sees end of file.
 */
#include "Readiness.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "device/Waits.h"

namespace device::readiness {

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // If duplicating fails, the original descriptor stays in use and the call still succeeds.
    if (int high = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10); high >= 0) {
        ::close(fds[1]);
        fds[1] = high;
    }
    return true;
}

Word await(int fd, std::chrono::steady_clock::time_point until) {
    if (!waitReadable({fd}, until)) return Word::timedOut;
    char byte = 0;
    // Zero bytes means end of file; a read error also counts as ended.
    return ::read(fd, &byte, 1) == 1 ? Word::ready : Word::ended;
}

int take(const char* variable) {
    const char* given = std::getenv(variable);
    if (!given) return -1;
    // Text without a leading number gives 0, which is refused below.
    const int fd = std::atoi(given);
    ::unsetenv(variable);
    // Never one of the standard three: those are someone else's.
    if (fd <= 2 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
    return fd;
}

void tell(int fd) {
    if (fd < 0) return;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(fd, &byte, 1);
    ::close(fd);
}

}  // namespace device::readiness
