// NSTask: starts a device program. The program runs at its mapped host path
// with the device launch path as argv[0] and the caller's environment (so it
// finds the same device). No shell is involved and launch never waits for the
// program: a short-lived middle process forks it and exits at once, so the
// program is adopted by the system and never lingers as a zombie here.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Foundation/Foundation.h"
#include "Internal.h"

extern char** environ;

struct NSTask : NSObject {
    objc::Strong<> launchPath;
    objc::Strong<> arguments;
    pid_t pid = 0;
    bool launched = false;
};

namespace {

using namespace ns::detail;

NSTask* task(id o) { return objc::storage<NSTask>(o); }

id launchPath(id self, SEL) { return task(self)->launchPath; }
void setLaunchPath(id self, SEL, id path) { task(self)->launchPath = objc::Strong<>::adopt(objc::send<id>(path, "copy")); }
id arguments(id self, SEL) { return task(self)->arguments; }
void setArguments(id self, SEL, id list) { task(self)->arguments = objc::Strong<>::adopt(objc::send<id>(list, "copy")); }
int processIdentifier(id self, SEL) { return static_cast<int>(task(self)->pid); }

bool readFully(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void launch(id self, SEL) {
    NSTask* t = task(self);
    if (t->launched) {
        throw objc::Exception("NSInvalidArgumentException", "-[NSTask launch]: task already launched");
    }
    std::string devicePath = ns::text(t->launchPath);
    std::string error;
    auto host = device::hostPath(devicePath, &error);
    // As Foundation does: a launch path that is not there or cannot be run
    // is the caller's mistake, raised at once rather than reported later.
    if (!host) {
        throw objc::Exception("NSInvalidArgumentException", "-[NSTask launch]: launch path not accessible (\"" +
                                                                 devicePath + "\": " + error + ")");
    }
    struct stat st {};
    if (::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(host->c_str(), X_OK) != 0) {
        throw objc::Exception("NSInvalidArgumentException",
                              "-[NSTask launch]: launch path not accessible (\"" + devicePath + "\")");
    }
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> argumentText{devicePath};
    for (id argument : ns::items(t->arguments)) argumentText.push_back(ns::describe(argument));
    std::vector<char*> argv;
    for (auto& text : argumentText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::string program = *host;

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        logf("NSTask: cannot launch \"%s\": %s", devicePath.c_str(), std::strerror(errno));
        return;
    }
    pid_t middle = ::fork();
    if (middle < 0) {
        logf("NSTask: cannot launch \"%s\": %s", devicePath.c_str(), std::strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t program_pid = ::fork();
        if (program_pid == 0) {
            ::execve(program.c_str(), argv.data(), environ);
            int failure = errno;
            ssize_t ignored = ::write(report[1], &failure, sizeof failure);
            (void)ignored;
            ::_exit(127);
        }
        ssize_t ignored = ::write(report[1], &program_pid, sizeof program_pid);
        (void)ignored;
        ::_exit(program_pid > 0 ? 0 : 1);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t programPid = 0;
    bool started = readFully(report[0], &programPid, sizeof programPid) && programPid > 0;
    int failure = 0;
    // The pipe closes on a successful exec; an errno arrives when it failed.
    bool execFailed = started && readFully(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (!started || execFailed) {
        logf("NSTask: cannot launch \"%s\": %s", devicePath.c_str(), std::strerror(execFailed ? failure : EAGAIN));
        return;
    }
    t->pid = programPid;
    t->launched = true;
}

bool isRunning(id self, SEL) {
    NSTask* t = task(self);
    return t->launched && ::kill(t->pid, 0) == 0;
}

id launchedTask(Class cls, SEL, id path, id list) {
    id object = objc_autorelease(class_createInstance(cls, 0));
    setLaunchPath(object, nullptr, path);
    setArguments(object, nullptr, list);
    objc::send<void>(object, "launch");
    return object;
}

}  // namespace

namespace ns::detail {

void registerTasks() {
    objc::ClassBuilder<NSTask>("NSTask", "NSObject")
        .classMethod("launchedTaskWithLaunchPath:arguments:", ::launchedTask)
        .method("launchPath", ::launchPath)
        .method("setLaunchPath:", ::setLaunchPath)
        .method("arguments", ::arguments)
        .method("setArguments:", ::setArguments)
        .method("launch", ::launch)
        .method("isRunning", ::isRunning)
        .method("processIdentifier", ::processIdentifier)
        .registerClass();
}

}  // namespace ns::detail
