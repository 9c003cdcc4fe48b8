// Waits that no clock decides: for descriptors to become readable, for a
// process to end (its pidfd becomes readable then). A deadline only bounds
// them; an interrupted poll goes on waiting.
#pragma once

#include <chrono>
#include <initializer_list>

namespace device {

// Waits until one of `fds` (those >= 0, at most four) is readable or `until`
// passes; true when one is.
bool waitReadable(std::initializer_list<int> fds, std::chrono::steady_clock::time_point until);

// A descriptor that becomes readable when process `pid` has ended, -1 when
// there is no such process (or no pidfd on this kernel).
int processEndDescriptor(int pid);

// Waits until process `pid` has ended or `until` passes; true when it ended,
// false also when it cannot be watched (it is gone already, or no pidfd).
bool waitForProcessEnd(int pid, std::chrono::steady_clock::time_point until);

}  // namespace device
