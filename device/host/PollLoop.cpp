// A stand-alone loop for hosts built without Foundation's run loop.
#include <map>
#include <poll.h>
#include <vector>

#include "EventLoop.h"

namespace host::loop {

namespace {
// Runs the host::loop calls on poll() with state at file level: watches by token, posted work and
// a stop flag. Each turn first runs the posted work, then waits for descriptors and calls those
// that are ready. run repeats turns until stop, and runUntil until its condition holds or time is
// up.
struct Watch {
    int fd;
    std::function<void()> ready;
};
std::map<int, Watch> watches;
std::vector<std::function<void()>> posted;
int nextToken = 1;
bool stopping = false;

void turn(int timeoutMs) {
    // Taken out first, so work posted by these callbacks waits for the next turn; poll below then
    // does not block.
    auto work = std::move(posted);
    posted.clear();
    for (auto& w : work) w();
    std::vector<pollfd> fds;
    std::vector<int> tokens;
    for (auto& [token, w] : watches) {
        fds.push_back({w.fd, POLLIN, 0});
        tokens.push_back(token);
    }
    int r = ::poll(fds.data(), fds.size(), posted.empty() ? timeoutMs : 0);
    if (r <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // Looked up again by token, since a callback earlier in this pass may have removed the
        // watch.
        auto it = watches.find(tokens[i]);
        if (it == watches.end()) continue;
        // A copy, so a callback that removes its own watch does not destroy the function it is
        // running in.
        auto ready = it->second.ready;
        ready();
    }
}
}  // namespace

int addReadable(int fd, std::function<void()> ready) {
    int token = nextToken++;
    watches[token] = Watch{fd, std::move(ready)};
    return token;
}
void remove(int token) { watches.erase(token); }
void post(std::function<void()> work) { posted.push_back(std::move(work)); }
void run() {
    stopping = false;
    while (!stopping) turn(100);
}
void stop() { stopping = true; }
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        turn(10);
    }
    return true;
}

}  // namespace host::loop
