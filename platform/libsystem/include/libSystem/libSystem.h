// The few C functions of the system library (libSystem on the phone, the C
// library here) that the deliverables call, declared here because a tweak
// builds without an SDK. Their constants are the phone's on __APPLE__ and
// this host's otherwise, where the two differ.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int open(const char* path, int flags, ...);
int close(int fd);
int flock(int fd, int operation);
int usleep(unsigned int microseconds);

#if defined(__APPLE__)
int* __error(void);
#ifndef errno
#define errno (*__error())
#endif
#else
int* __errno_location(void);
#ifndef errno
#define errno (*__errno_location())
#endif
#endif

#ifdef __cplusplus
}
#endif

#ifndef O_RDONLY
#define O_RDONLY 0
#endif
#ifndef O_CLOEXEC
#if defined(__APPLE__)
#define O_CLOEXEC 0x01000000
#else
#define O_CLOEXEC 02000000
#endif
#endif

#ifndef LOCK_EX
#define LOCK_EX 2  // exclusive
#define LOCK_NB 4  // do not wait
#define LOCK_UN 8
#endif

#ifndef EINTR
#define EINTR 4
#endif
#ifndef EWOULDBLOCK
#if defined(__APPLE__)
#define EWOULDBLOCK 35
#else
#define EWOULDBLOCK 11
#endif
#endif
