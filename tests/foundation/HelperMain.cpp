// The helper modes of this test binary, for behaviour that needs a fresh
// process: started again through /proc/self/exe with a chosen argument zero
// and WENDLOW_FOUNDATION_TEST_HELPER naming what to print.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FoundationTest.h"

using objc::send;

namespace {

// One argument per line, argument zero included, so the caller can compare the whole list with the
// collected output.
void printArguments() {
    id info = send<id>(objc::cls("NSProcessInfo"), "processInfo");
    for (id argument : ns::items(send<id>(info, "arguments"))) std::printf("%s\n", ns::text(argument).c_str());
}

// Two lines, in this order: the identifier, or "(none)" when it is null, then the bundle path.
void printBundle() {
    id bundle = send<id>(objc::cls("NSBundle"), "mainBundle");
    id identifier = send<id>(bundle, "bundleIdentifier");
    std::printf("%s\n%s\n", identifier ? ns::text(identifier).c_str() : "(none)",
                ns::text(send<id>(bundle, "bundlePath")).c_str());
}

// Runs as a constructor, before main, so a helper process never starts the tests. Without the
// variable it returns at once and the binary behaves as usual; an unknown mode prints nothing and
// still exits with 0.
__attribute__((constructor)) void helperMain() {
    const char* mode = std::getenv("WENDLOW_FOUNDATION_TEST_HELPER");
    if (!mode) return;
    {
        objc::AutoreleasePool pool;
        if (std::strcmp(mode, "arguments") == 0) printArguments();
        else if (std::strcmp(mode, "bundle") == 0) printBundle();
    }
    // Output to a pipe is buffered and _exit does not flush it, so without this the text would be
    // lost.
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace

ChildResult runHelper(const std::string& argv0, const std::string& helper, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("WENDLOW_FOUNDATION_TEST_HELPER", helper.c_str(), 1);
        // An empty value removes the variable instead of setting it to nothing.
        for (auto& [name, value] : environment) {
            if (value.empty()) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(126);
    }
    ::close(out[1]);
    // Output is read to its end before waiting; waiting first could hang once a child fills the
    // pipe. The end comes only because the parent has closed its own write end.
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    result.exitCode = waitForChild(pid);
    return result;
}

int forkChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            objc::AutoreleasePool pool;
            code = body();
        } catch (...) {
            code = 1;
        }
        // Flushes every open output stream, because _exit skips that. Leaving through _exit keeps
        // the child from returning into the test runner it was forked from.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return pid;
}

// An exit code is passed on as it is, and death by a signal becomes 128 plus its number: SIGKILL,
// 9, gives 137. A failed wait gives -1.
int waitForChild(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runForked(const std::function<int()>& body) { return waitForChild(forkChild(body)); }
