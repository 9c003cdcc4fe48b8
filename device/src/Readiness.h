// How a started process tells the one that started it that it is ready (it
// listens on its socket), with no polling on either side: the starter keeps
// the read end of a pipe and gives the child the write end as a numbered
// descriptor, named in an environment variable; the child writes one byte
// once it is ready and closes it. End of file instead means that the child
// ended, or gave up, before it was ready.
#pragma once

#include <chrono>

namespace device::readiness {

// The variables that name the descriptor: the supervisor's, given by the
// command that starts it, and every app host's, given by the supervisor.
inline constexpr const char* kSupervisorVariable = "WENDLOW_SUPERVISOR_READY_FD";
inline constexpr const char* kHostVariable = "WENDLOW_READY_FD";

// The starter's side. Makes the pipe, both ends closing on exec; the write
// end is moved above the low descriptors a child is given, so that putting
// those in place cannot overwrite it before it is put in place itself.
// False, with errno, when there is no pipe.
bool makePipe(int fds[2]);

enum class Word { ready, ended, timedOut };
// Waits on the read end for the child's word, at most until `until`. The
// caller closes the descriptor.
Word await(int fd, std::chrono::steady_clock::time_point until);

// The child's side. Takes the write end named in `variable`, at once, so
// that nothing this process starts inherits it: the variable goes and the
// descriptor closes on exec. -1 when none was given.
int take(const char* variable);
// Says it is ready and closes the pipe; nothing for -1.
void tell(int fd);

}  // namespace device::readiness
