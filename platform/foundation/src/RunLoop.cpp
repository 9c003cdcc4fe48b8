// The main run loop: poll() over the registered descriptors and a wake-up
// descriptor, then the ready callbacks, then the work posted before the turn
// began (work posted during a turn runs on the next one). Every turn drains
// its own autorelease pool.
//
// A loop with nothing to do sleeps in poll() until a descriptor or a post
// wakes it: it never wakes on a timer of its own. Once warm, a turn allocates
// nothing, nested turns included: the poll lists and the queues keep their
// room between turns.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Foundation/Foundation.h"
#include "Internal.h"
#include "domainfile/ThisProcess.h"

namespace ns {

namespace {

struct Readable {
    int fd;
    std::function<void()> ready;
};

// What one turn works with: its poll list (in the order of `tokens`) and its
// share of the posted work. Kept between turns, one set per nesting depth, so
// a turn nested inside a callback (a wait inside a request) does not take the
// lists of the turn around it and does not allocate either.
struct TurnLists {
    std::vector<pollfd> fds;
    std::vector<int> tokens;
    std::vector<std::function<void()>> work;
};

struct LoopState {
    std::mutex lock;  // guards `posted`; everything else belongs to the loop's thread
    std::vector<std::function<void()>> posted;
    std::map<int, Readable> readables;
    std::deque<TurnLists> turns;  // by depth; a deque keeps the outer turns' lists in place as it grows
    int depth = 0;
    int nextToken = 1;
    int wakeFd = -1;
    pid_t wakeOwner = 0;
    bool stopped = false;
    pid_t owner = 0;
    // The thread that turns the loop (set by its first turn). Work it posts
    // itself needs no wake-up: it is not waiting in poll() then, and its next
    // turn sees the work and does not wait.
    std::atomic<std::thread::id> runner{};

    // After a fork the child must not share the parent's wake-up descriptor.
    int wake() {
        if (wakeFd < 0 || wakeOwner != domainfile::thisProcess()) {
            if (wakeFd >= 0) ::close(wakeFd);
            wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            wakeOwner = domainfile::thisProcess();
        }
        return wakeFd;
    }
};

LoopState& loop() {
    static LoopState* state = new LoopState;
    // A child made by fork() starts empty: the parent's work and descriptors stay the parent's.
    pid_t self = domainfile::thisProcess();
    if (state->owner != self) {
        if (state->owner != 0) {
            std::lock_guard guard(state->lock);
            state->posted.clear();
            for (TurnLists& turn : state->turns) turn.work.clear();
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

namespace {

void wakeUp(int fd) {
    if (fd < 0) return;
    std::uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
}

// poll()'s wait in milliseconds: none when work is waiting, and for ever
// when asked for longer than poll can say.
int pollWait(bool pending, std::chrono::milliseconds timeout) {
    if (pending || timeout.count() <= 0) return 0;
    return timeout.count() >= INT_MAX ? -1 : static_cast<int>(timeout.count());
}

}  // namespace

void RunLoop::post(std::function<void()> work) {
    LoopState& s = loop();
    int fd;
    {
        std::lock_guard guard(s.lock);
        s.posted.push_back(std::move(work));
        fd = s.wake();
    }
    if (s.runner.load(std::memory_order_relaxed) != std::this_thread::get_id()) wakeUp(fd);
}

bool RunLoop::runOnce(std::chrono::milliseconds timeout) {
    LoopState& s = loop();
    s.runner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    objc::AutoreleasePool pool;
    if (s.turns.size() <= static_cast<std::size_t>(s.depth)) s.turns.emplace_back();
    TurnLists& lists = s.turns[static_cast<std::size_t>(s.depth)];
    ++s.depth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{s.depth};
    std::vector<pollfd>& fds = lists.fds;
    std::vector<int>& tokens = lists.tokens;
    std::vector<std::function<void()>>& work = lists.work;

    bool pending;
    int wakeFd;
    {
        std::lock_guard guard(s.lock);
        pending = !s.posted.empty();
        wakeFd = s.wake();
    }
    fds.clear();
    tokens.clear();
    if (wakeFd >= 0) fds.push_back({wakeFd, POLLIN, 0});
    for (auto& [token, readable] : s.readables) {
        fds.push_back({readable.fd, POLLIN, 0});
        tokens.push_back(token);
    }
    int n = ::poll(fds.data(), fds.size(), pollWait(pending, timeout));
    bool ran = false;
    if (n > 0) {
        std::size_t first = wakeFd >= 0 ? 1 : 0;
        if (first && (fds[0].revents & POLLIN)) {
            std::uint64_t count;  // one read takes every wake-up so far and clears them
            ssize_t ignored = ::read(wakeFd, &count, sizeof count);
            (void)ignored;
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
    // The two queues trade places, so both keep their room for the next turn.
    {
        std::lock_guard guard(s.lock);
        work.swap(s.posted);
    }
    for (auto& item : work) {
        item();
        ran = true;
    }
    work.clear();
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
        runOnce(std::chrono::milliseconds::max());
    }
}

void RunLoop::stop() {
    LoopState& s = loop();
    s.stopped = true;
    int fd;
    {
        std::lock_guard guard(s.lock);
        fd = s.wake();
    }
    wakeUp(fd);  // a loop asleep in poll() sees the stop now
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Only a turn can change what `done` looks at, and a turn ends the wait.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        runOnce(left);
    }
    return true;
}

}  // namespace ns
