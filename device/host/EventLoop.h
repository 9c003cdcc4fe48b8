// The app host's view of its main run loop: descriptors to watch, and turns
// to run. Kept to these few calls so the host does not care how the loop
// is built.
#pragma once

#include <chrono>
#include <functional>

namespace host::loop {

int addReadable(int fd, std::function<void()> ready);
void remove(int token);
void post(std::function<void()> work);
// Runs until stop().
void run();
void stop();
// Runs turns until `done` or the timeout.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace host::loop
