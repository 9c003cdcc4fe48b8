// This process's id without a system call at each ask (the C library makes
// one for every getpid()): kept once taken, and taken anew in the child of
// every fork(), before the child's own code runs.
#pragma once

#include <sys/types.h>

namespace domainfile {

pid_t thisProcess();

}  // namespace domainfile
