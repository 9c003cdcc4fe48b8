/*
 * Defines functions with the names of runtime, loader and C library calls, so that calls bound to
 * them are noted here and then carried out. Class changes are listed while recording is on; file
 * paths are kept while a library opened during recording is loading, or for the whole recording if
 * everything was asked for. The flags below connect the two: dlopen raises one for noteAccess, and
 * MSHookMessageEx another for class_addMethod. startRecording() must come before the calls of
 * interest, and starting again keeps earlier entries.
 */
#include "Trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "objc/runtime.h"

namespace host {
namespace {

bool recording = false;
int hookDepth = 0;     // inside MSHookMessageEx: its own class_addMethod is part of the replacement
bool loading = false;  // inside dlopen: the library's constructors are running
bool wholeStartUp = false;

std::vector<Extension>& extensions() {
    // Created on first use and not freed, so it is there for calls made before this file's statics
    // are set up or during exit.
    static auto* list = new std::vector<Extension>;
    return *list;
}

// File accesses are noted without allocating: they may come from anywhere.
constexpr int kMaxAccesses = 256;
// Static and so zeroed; at most 511 bytes are copied into a row and each row is written once, so
// the last byte stays the terminator. Longer paths are cut.
char accesses[kMaxAccesses][512];
int accessCount = 0;

void noteAccess(const char* path) {
    // Once 256 paths are held, further ones are dropped.
    if (!(loading || (recording && wholeStartUp)) || !path || accessCount >= kMaxAccesses) return;
    std::strncpy(accesses[accessCount], path, sizeof accesses[0] - 1);
    ++accessCount;
}

template <class F>
F next(const char* name) {
    // RTLD_NEXT looks past this object in the search order; calling the function by name would
    // come straight back here.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string attributesText(const objc_property_attribute_t* attributes, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        if (i) text += ",";
        // Name and value are joined directly: T with value @ and N without one give "T@,N".
        text += attributes[i].name;
        text += attributes[i].value ? attributes[i].value : "";
    }
    return text;
}

// open's third argument is there only when a file may be created.
unsigned createMode(int flags, va_list& rest) {
    // O_TMPFILE contains the bits of O_DIRECTORY, so the whole mask is compared; otherwise opening
    // a directory would read an argument that was not passed.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return va_arg(rest, unsigned);
    return 0;
}

}  // namespace

void startRecording(bool everything) {
    recording = true;
    wholeStartUp = everything;
}
void stopRecording() { recording = false; }
const std::vector<Extension>& recordedExtensions() { return extensions(); }
std::vector<std::string> recordedFileAccesses() { return {accesses, accesses + accessCount}; }

}  // namespace host

using namespace host;

extern "C" {

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
    static auto real = next<BOOL (*)(Class, SEL, IMP, const char*)>("class_addMethod");
    if (recording && hookDepth == 0) {
        // Noted before the real call, so an addition that the runtime refuses is listed too.
        extensions().push_back({"added", class_getName(cls), sel_getName(name), types ? types : ""});
    }
    return real(cls, name, imp, types);
}

BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes, unsigned count) {
    static auto real = next<BOOL (*)(Class, const char*, const objc_property_attribute_t*, unsigned)>(
        "class_addProperty");
    if (recording) extensions().push_back({"property", class_getName(cls), name, attributesText(attributes, count)});
    return real(cls, name, attributes, count);
}

void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous) {
    static auto real = next<void (*)(Class, SEL, IMP, IMP*)>("MSHookMessageEx");
    if (recording) extensions().push_back({"replaced", class_getName(cls), sel_getName(selector), ""});
    // A counter and not a flag, so a hook made inside another one does not end the outer one
    // early.
    ++hookDepth;
    real(cls, selector, replacement, previous);
    --hookDepth;
}

void* dlopen(const char* file, int mode) {
    static auto real = next<void* (*)(const char*, int)>("dlopen");
    // A library opened by another's constructor must not lower the flag while the outer load is
    // still running, so only the outermost call does.
    bool outer = !loading;
    if (outer && recording) loading = true;
    void* handle = real(file, mode);
    if (outer) loading = false;
    return handle;
}

// The file functions go straight to the kernel, so nothing here depends on
// the order in which libraries came up.
int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    unsigned mode = createMode(flags, rest);
    va_end(rest);
    noteAccess(path);
    // syscall returns -1 and sets errno on failure, as callers of open expect.
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    unsigned mode = createMode(flags, rest);
    va_end(rest);
    noteAccess(path);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
int openat(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    unsigned mode = createMode(flags, rest);
    va_end(rest);
    // The path is noted as given; a relative one is not joined with the directory.
    noteAccess(path);
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    unsigned mode = createMode(flags, rest);
    va_end(rest);
    noteAccess(path);
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}
int stat(const char* path, struct stat* buffer) noexcept {
    noteAccess(path);
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buffer, 0));
}
int lstat(const char* path, struct stat* buffer) noexcept {
    noteAccess(path);
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buffer, AT_SYMLINK_NOFOLLOW));
}
int stat64(const char* path, struct stat64* buffer) noexcept {
    noteAccess(path);
    // The kernel fills the buffer directly, which relies on struct stat64 having the kernel's
    // layout, as on 64-bit Linux.
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buffer, 0));
}
int lstat64(const char* path, struct stat64* buffer) noexcept {
    noteAccess(path);
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buffer, AT_SYMLINK_NOFOLLOW));
}
// The C library opens streams without going through open() above (and so do
// C++ file streams, on top of it): they are seen here.
FILE* fopen(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    noteAccess(path);
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    noteAccess(path);
    return real(path, mode);
}
int access(const char* path, int how) noexcept {
    noteAccess(path);
    return static_cast<int>(syscall(SYS_faccessat, AT_FDCWD, path, how));
}

}  // extern "C"
