// The main run loop: poll() over the registered descriptors and a wake-up
// descriptor, then the ready callbacks, then the work posted before the turn
// began (work posted during a turn runs on the next one). Every turn drains
// its own autorelease pool.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace ns {

namespace {

struct Readable {
    int fd;
    std::function<void()> ready;
};

struct LoopState {
    std::mutex lock;  // guards `posted`; everything else belongs to the loop's thread
    std::deque<std::function<void()>> posted;
    std::map<int, Readable> readables;
    int nextToken = 1;
    int wakeFd = -1;
    pid_t wakeOwner = 0;
    bool stopped = false;
    pid_t owner = 0;

    // After a fork the child must not share the parent's wake-up descriptor.
    int wake() {
        if (wakeFd < 0 || wakeOwner != ::getpid()) {
            if (wakeFd >= 0) ::close(wakeFd);
            wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            wakeOwner = ::getpid();
        }
        return wakeFd;
    }
};

LoopState& loop() {
    static LoopState* state = new LoopState;
    // A child made by fork() starts empty: the parent's work and descriptors stay the parent's.
    pid_t self = ::getpid();
    if (state->owner != self) {
        if (state->owner != 0) {
            std::lock_guard guard(state->lock);
            state->posted.clear();
            state->readables.clear();
        }
        state->owner = self;
    }
    return *state;
}

}  // namespace

RunLoop& RunLoop::main() {
    static RunLoop* instance = new RunLoop;
    return *instance;
}

int RunLoop::addReadable(int fd, std::function<void()> ready) {
    LoopState& s = loop();
    int token = s.nextToken++;
    s.readables.emplace(token, Readable{fd, std::move(ready)});
    return token;
}

void RunLoop::remove(int token) { loop().readables.erase(token); }

void RunLoop::post(std::function<void()> work) {
    LoopState& s = loop();
    int fd;
    {
        std::lock_guard guard(s.lock);
        s.posted.push_back(std::move(work));
        fd = s.wake();
    }
    if (fd >= 0) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(fd, &one, sizeof one);
        (void)ignored;
    }
}

bool RunLoop::runOnce(std::chrono::milliseconds timeout) {
    LoopState& s = loop();
    objc::AutoreleasePool pool;
    bool pending;
    int wakeFd;
    {
        std::lock_guard guard(s.lock);
        pending = !s.posted.empty();
        wakeFd = s.wake();
    }
    std::vector<pollfd> fds;
    std::vector<int> tokens;
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    for (auto& [token, readable] : s.readables) {
        fds.push_back({readable.fd, POLLIN, 0});
        tokens.push_back(token);
    }
    int wait = pending ? 0 : static_cast<int>(timeout.count() < 0 ? 0 : timeout.count());
    int n = ::poll(fds.data(), fds.size(), wait);
    bool ran = false;
    if (n > 0) {
        std::size_t first = wakeFd >= 0 ? 1 : 0;
        if (first && (fds[0].revents & POLLIN)) {
            std::uint64_t count;
            while (::read(wakeFd, &count, sizeof count) > 0) {
            }
        }
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            int token = tokens[i - first];
            auto it = s.readables.find(token);
            if (it == s.readables.end()) continue;  // removed by an earlier callback of this turn
            if (fds[i].revents & POLLNVAL) {
                detail::logf("run loop: descriptor %d was closed while registered; removed", fds[i].fd);
                s.readables.erase(it);
                continue;
            }
            auto ready = it->second.ready;  // the callback may remove itself
            ready();
            ran = true;
        }
    }
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(s.lock);
        work.swap(s.posted);
    }
    for (auto& item : work) {
        item();
        ran = true;
    }
    return ran;
}

void RunLoop::run() {
    LoopState& s = loop();
    s.stopped = false;
    while (!s.stopped) {
        bool waiting;
        {
            std::lock_guard guard(s.lock);
            waiting = !s.posted.empty() || !s.readables.empty();
        }
        if (!waiting) break;
        runOnce(std::chrono::milliseconds(1000));
    }
}

void RunLoop::stop() { loop().stopped = true; }

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        runOnce(left < std::chrono::milliseconds(50) ? left : std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace ns
