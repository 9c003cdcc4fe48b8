// The supervisor of one device: starts and ends its processes, keeps the
// table of what runs, and answers requests on the device's supervisor socket
// ("/var/run/wendlow/supervisor.sock"), through which device-side tools such as
// killall reach it. Everything it does is also callable directly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog.h"
#include "device/Device.h"

namespace device {

class Supervisor {
public:
    Supervisor(std::filesystem::path folder, std::filesystem::path hostBinary);
    ~Supervisor();

    // Serves the supervisor socket on a thread of its own until destruction.
    bool startServing(std::string* problem);
    // Serves on the calling thread until a "shutdown" request (the daemon form);
    // false, with the reason, when it could not serve at all.
    bool serveForever(std::string* problem);

    // serveForever writes one byte on `fd` once it listens and closes it; a
    // supervisor that gives way or fails closes it unwritten when it ends.
    void tellWhenListening(int fd) { readyFd_ = fd; }

    // Stops serving (and so ends every process) once `pid` no longer runs.
    void watchOwner(int pid, bool* gone) {
        ownerPid_ = pid;
        ownerGone_ = gone;
    }

    nlohmann::json handle(const nlohmann::json& request);

    // Starts processes at these launch paths together, then waits for each to answer.
    std::vector<ProcessInfo> start(const std::vector<std::string>& launchPaths, std::string* problem);
    ProcessInfo launch(const std::string& nameOrBundleId, std::string* problem);
    void terminatePid(int pid);
    void terminateWhere(const std::string& nameOrBundleIdOrExecutable);
    void respring();
    void terminateAll();
    std::vector<ProcessInfo> processes();
    // Waits until a process named `name` other than `notPid` answers; a pid of 0 when none did in time.
    ProcessInfo waitForProcess(const std::string& name, int notPid, std::chrono::milliseconds timeout);
    std::filesystem::path socketFor(int pid) const;

private:
    void reap();
    void forgetEndWatch(int pid);
    // Waits until `pid` has ended, at most `timeout`; true when it did.
    bool waitEnded(int pid, std::chrono::milliseconds timeout);
    void log(const std::string& text);
    bool waitReady(int pid, std::string* problem);
    int spawn(const std::string& launchPath, std::string* problem);
    void serveLoop(int listenFd);
    void endLeftovers();
    void answer(int fd);
    void endClients();

    std::filesystem::path folder_;
    std::filesystem::path hostBinary_;
    std::mutex mutex_;
    std::mutex launchMutex_;
    std::map<int, ProcessInfo> running_;
    std::map<int, int> exitStatus_;  // pids that ended, with their wait status
    // The read end of each started host's readiness pipe, until waitReady takes it:
    // a byte once the host listens, end of file when it ended first.
    std::map<int, int> readyFds_;
    std::set<int> answering_;              // started processes that have said they are ready
    std::condition_variable answered_;     // with mutex_: a process joined `answering_`
    std::thread server_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};  // connections being answered, each on a thread of its own
    std::set<int> clientFds_;             // with mutex_: their descriptors, until their thread is done
    std::condition_variable clientsDone_; // with mutex_: a client thread finished
    int listenFd_ = -1;
    int readyFd_ = -1;
    int endedChildren_ = -1;         // epoll set of the pidfds in childEndFds_
    std::map<int, int> childEndFds_;  // with mutex_: a pidfd for each started process, until it is collected
    int ownerPid_ = 0;
    bool* ownerGone_ = nullptr;
    int wakeFds_[2] = {-1, -1};
    int lifeline_[2] = {-1, -1};  // hosts read end of file once this supervisor is gone
};

}  // namespace device
