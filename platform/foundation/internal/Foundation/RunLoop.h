// The main run loop of a process: file descriptors (the driver's socket,
// the notification socket) and work posted to run later.
// Single-threaded: everything it calls runs on the thread that runs it
// (post() may be called from any thread). A child made by fork() starts with
// an empty loop: what the parent registered or posted stays the parent's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "Foundation/StandInExport.h"

namespace ns FOUNDATION_STANDIN_EXPORT {

class RunLoop {
public:
    static RunLoop& main();

    // Calls `ready` on the run loop whenever `fd` is readable. Returns a token for remove.
    int addReadable(int fd, std::function<void()> ready);
    void remove(int token);

    // Work to run on the next turn of the loop.
    void post(std::function<void()> work);

    // Runs one turn: waits up to `timeout` for a descriptor, then runs what is due.
    // Returns false when there was nothing to run.
    bool runOnce(std::chrono::milliseconds timeout);
    // Runs turns until stop() or nothing is left to wait for.
    void run();
    void stop();

    // Runs turns until `done` holds or `timeout` passes; true when it held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    RunLoop() = default;
};

}  // namespace ns
