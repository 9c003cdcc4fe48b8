/*
 * Answers the process id from one atomic, which a fork handler refreshes in the child.
 */
#include "domainfile/ThisProcess.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace domainfile {

namespace {

std::atomic<pid_t> kept{0};

void takeAnew() { kept.store(::getpid(), std::memory_order_relaxed); }

}  // namespace

pid_t thisProcess() {
    pid_t pid = kept.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const bool followsForks = ::pthread_atfork(nullptr, nullptr, takeAnew) == 0;
    pid = ::getpid();
    // Without the handler, a forked child would keep answering its parent's pid.
    if (followsForks) kept.store(pid, std::memory_order_relaxed);
    return pid;
}

}  // namespace domainfile
