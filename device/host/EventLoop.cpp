/*
 * Passes each host::loop call straight to the one main ns::RunLoop and keeps no state here. The
 * token from addReadable is the run loop's own, and remove takes it back.
 */
#include "EventLoop.h"

#include "Foundation/RunLoop.h"

namespace host::loop {

int addReadable(int fd, std::function<void()> ready) { return ns::RunLoop::main().addReadable(fd, std::move(ready)); }
void remove(int token) { ns::RunLoop::main().remove(token); }
void post(std::function<void()> work) { ns::RunLoop::main().post(std::move(work)); }
void run() { ns::RunLoop::main().run(); }
void stop() { ns::RunLoop::main().stop(); }
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return ns::RunLoop::main().runUntil(done, timeout);
}

}  // namespace host::loop
