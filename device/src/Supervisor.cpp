#include "Supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildEnvironment.h"
#include "Readiness.h"
#include "device/Waits.h"
#include "device/Wire.h"
#include "domainfile/DomainFile.h"
#include "domainfile/LogFile.h"


namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace device {

namespace {

// Bounds that keep one client from exhausting the machine: processes started
// by one request and in all, and clients served at once.
constexpr std::size_t kMaxLaunchPathsPerStart = 64;
constexpr std::size_t kMaxProcesses = 128;
constexpr int kMaxClients = 32;
// A client that sends nothing for this long is let go (tools send at once).
constexpr auto kClientIdle = std::chrono::seconds(10);
// Where a started host finds its readiness pipe (3 is its lifeline).
constexpr int kReadyFd = 4;

json toJson(const ProcessInfo& p) {
    return json{{"pid", p.pid}, {"name", p.name}, {"bundleId", p.bundleId}, {"launchPath", p.launchPath},
                {"hasControlChannel", p.hasControlChannel}};
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return "ended";
}

// The last lines a host wrote to its output, to tell why it did not come up.
std::string tailOf(const fs::path& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string out;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += "\n  " + all[i];
    return out;
}

}  // namespace

Supervisor::Supervisor(fs::path folder, fs::path hostBinary)
    : folder_(std::move(folder)), hostBinary_(std::move(hostBinary)) {
    wire::makePrivateFolder(folder_ / "var/run/wendlow");
    // Both ends close on exec; each host gets only the reading end, as descriptor 3.
    if (::pipe2(lifeline_, O_CLOEXEC) != 0) lifeline_[0] = lifeline_[1] = -1;
    endedChildren_ = ::epoll_create1(EPOLL_CLOEXEC);
}

Supervisor::~Supervisor() {
    stopping_ = true;
    if (wakeFds_[1] >= 0) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(wakeFds_[1], &c, 1);
    }
    if (server_.joinable()) server_.join();
    endClients();
    terminateAll();
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
    for (int fd : lifeline_)
        if (fd >= 0) ::close(fd);
    for (auto& [pid, fd] : childEndFds_) ::close(fd);
    if (endedChildren_ >= 0) ::close(endedChildren_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        std::error_code ec;
        fs::remove(folder_ / "var/run/wendlow/supervisor.sock", ec);
    }
}

// The supervisor's own lines in the device's log, under the name of the
// phone's process supervisor; one write each, like every other process.
void Supervisor::log(const std::string& text) {
    const std::string line = domainfile::logTimestamp() + " launchd[" + std::to_string(::getpid()) + "]: " + text + "\n";
    domainfile::appendLogLine(folder_ / "var/log/syslog", line);
}

fs::path Supervisor::socketFor(int pid) const { return folder_ / "var/run/wendlow" / (std::to_string(pid) + ".sock"); }

bool Supervisor::startServing(std::string* problem) {
    listenFd_ = wire::listenAt(folder_ / "var/run/wendlow/supervisor.sock", problem);
    if (listenFd_ < 0) return false;
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        if (problem) *problem = "pipe failed";
        return false;
    }
    server_ = std::thread([this] { serveLoop(listenFd_); });
    return true;
}

bool Supervisor::serveForever(std::string* problem) {
    // One supervisor per device folder: a second one started at the same moment
    // gives way. The lock stays held until this process ends, after the socket is
    // gone, so clients can tell a supervisor that is still ending from none.
    const fs::path lockFile = folder_ / "var/run/wendlow/supervisor.lock";
    int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        *problem = "cannot open " + lockFile.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        *problem = "another supervisor holds " + lockFile.string();
        return false;
    }
    // The lock file names its holder, so that a command waiting for this
    // supervisor to end can wait for its process (and with it the lock) to go.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock, 0) != 0 || ::pwrite(lock, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        log("cannot note this supervisor in " + lockFile.string() + ": " + std::strerror(errno));
    endLeftovers();
    listenFd_ = wire::listenAt(folder_ / "var/run/wendlow/supervisor.sock", problem);
    if (listenFd_ < 0) return false;
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        *problem = "pipe failed";
        return false;
    }
    readiness::tell(readyFd_);
    readyFd_ = -1;
    serveLoop(listenFd_);
    return true;
}

// App hosts of an earlier supervisor of this folder (one that was killed before
// its hosts saw it go) are no one's: end them, so that each device has only
// the processes its supervisor knows. A host is recognised by its socket and
// by the device folder in its environment.
void Supervisor::endLeftovers() {
    std::error_code ec;
    const std::string mine = "WENDLOW_DEVICE_ROOT=" + folder_.string();
    for (auto& entry : fs::directory_iterator(folder_ / "var/run/wendlow", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".sock") || name == "supervisor.sock") continue;
        const std::string digits = name.substr(0, name.size() - 5);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const int pid = std::stoi(digits);
        std::ifstream environment("/proc/" + digits + "/environ", std::ios::binary);
        bool ours = false;
        for (std::string variable; std::getline(environment, variable, '\0');) ours = ours || variable == mine;
        if (ours && pid != ::getpid()) {
            ::kill(pid, SIGKILL);
            log("ended a process left by an earlier supervisor: [" + digits + "]");
        }
        fs::remove(entry.path(), ec);
    }
}

// Sleeps until something happens: a client, the stop word, a process of the
// device ending (each one's pidfd is in `endedChildren_`), the owner ending,
// or the supervisor's folder losing its socket (a device removed under it).
// Only when one of those cannot be watched does it look every 200 ms instead.
void Supervisor::serveLoop(int listenFd) {
    const fs::path runFolder = folder_ / "var/run/wendlow";
    int ownerEnded = processEndDescriptor(ownerPid_);
    FolderWatch folderWatch(runFolder, IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
    // The hosts' sockets come and go there too: only this one's own is looked for.
    const auto isOwnSocket = [](std::string_view name) { return name == "supervisor.sock"; };
    const bool everythingWatched =
        folderWatch.descriptor() >= 0 && endedChildren_ >= 0 && (ownerPid_ <= 0 || ownerEnded >= 0);
    const int wait = everythingWatched ? -1 : 200;
    while (!stopping_) {
        pollfd fds[5] = {{listenFd, POLLIN, 0},      {wakeFds_[0], POLLIN, 0}, {endedChildren_, POLLIN, 0},
                         {ownerEnded, POLLIN, 0},    {folderWatch.descriptor(), POLLIN, 0}};
        int r = ::poll(fds, 5, wait);
        if (fds[2].revents || wait >= 0) reap();
        if (ownerPid_ > 0 && (fds[3].revents || ownerEnded < 0) && !processRuns(ownerPid_)) {
            if (ownerGone_) *ownerGone_ = true;
            break;
        }
        // A device whose folder was removed under it has nothing left to supervise.
        const bool ownSocketChanged =
            folderWatch.descriptor() < 0 || (fds[4].revents && folderWatch.takeChanges(isOwnSocket));
        if (ownSocketChanged && !fs::exists(runFolder / "supervisor.sock")) break;
        if (r <= 0) continue;
        if (fds[1].revents) break;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // One client at a time is enough for tools; a respring from killall
            // must not wait behind a slow launch, so each client gets a thread,
            // up to a bound: a client past it is told so and let go.
            if (clients_.fetch_add(1) >= kMaxClients) {
                clients_.fetch_sub(1);
                wire::writeFrame(fd, wire::error("too many clients (at most " + std::to_string(kMaxClients) +
                                                 " at once)").dump());
                ::close(fd);
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                clientFds_.insert(fd);
            }
            std::thread([this, fd] {
                answer(fd);
                std::lock_guard lock(mutex_);
                clientFds_.erase(fd);
                ::close(fd);
                clients_.fetch_sub(1);
                clientsDone_.notify_all();
            }).detach();
        }
    }
    if (ownerEnded >= 0) ::close(ownerEnded);
}

// Client threads run detached but do not outlive the supervisor: each is cut
// off from its client (its read returns at once) and waited for, so none
// touches a supervisor that is gone and the process does not exit under a
// thread that is still ending (the sanitizers' exit-time leak check hangs on
// such a thread, and the folder's lock with it).
void Supervisor::endClients() {
    std::unique_lock lock(mutex_);
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
    // A request still being handled (a long wait-process) ends with the process
    // after a moment rather than holding the shutdown up.
    clientsDone_.wait_for(lock, std::chrono::seconds(5), [this] { return clientFds_.empty(); });
}

void Supervisor::answer(int fd) {
    for (;;) {
        std::string payload;
        auto status = wire::readFrame(fd, payload, kClientIdle);
        if (status == wire::ReadStatus::closed || status == wire::ReadStatus::failed ||
            status == wire::ReadStatus::timeout)
            return;
        json reply;
        if (status == wire::ReadStatus::oversized) {
            reply = wire::error("message too large (limit 65536 bytes)");
        } else if (auto request = wire::parseRequest(payload, reply)) {
            try {
                reply = handle(*request);
            } catch (const std::exception& e) {
                reply = wire::error(e.what());
            }
        }
        if (!wire::writeFrame(fd, reply.dump())) return;
        if (reply.value("shutdown", false)) {
            stopping_ = true;
            char c = 0;
            [[maybe_unused]] auto n = ::write(wakeFds_[1], &c, 1);
            return;
        }
    }
}

json Supervisor::handle(const json& request) {
    const std::string cmd = request.value("cmd", "");
    auto text = [&](const char* key) -> std::string {
        auto it = request.find(key);
        if (it == request.end() || !it->is_string()) throw std::runtime_error(std::string("missing \"") + key + "\"");
        return *it;
    };
    if (cmd == "ps") {
        json list = json::array();
        for (auto& p : processes()) list.push_back(toJson(p));
        return json{{"ok", true}, {"processes", list}};
    }
    if (cmd == "launch") {
        std::string problem;
        ProcessInfo p = launch(text("app"), &problem);
        if (p.pid == 0) return wire::error(problem);
        return json{{"ok", true}, {"process", toJson(p)}};
    }
    if (cmd == "start") {
        std::vector<std::string> paths;
        auto it = request.find("launchPaths");
        if (it == request.end() || !it->is_array()) return wire::error("missing \"launchPaths\"");
        if (it->size() > kMaxLaunchPathsPerStart)
            return wire::error("at most " + std::to_string(kMaxLaunchPathsPerStart) + " launch paths per start");
        for (auto& p : *it) {
            if (!p.is_string()) return wire::error("launch paths are strings");
            paths.push_back(p);
        }
        std::string problem;
        auto started = start(paths, &problem);
        json list = json::array();
        for (auto& p : started) list.push_back(toJson(p));
        json reply{{"ok", problem.empty()}, {"processes", list}};
        if (!problem.empty()) reply["error"] = problem;
        return reply;
    }
    if (cmd == "terminate") {
        if (request.contains("pid") && request["pid"].is_number_integer()) {
            terminatePid(request["pid"].get<int>());
        } else {
            terminateWhere(text("app"));
        }
        return json{{"ok", true}};
    }
    if (cmd == "killall") {
        // The device-side killall: backboardd stands for the whole user interface.
        const std::string name = text("name");
        if (name == "backboardd" || name == "SpringBoard") {
            respring();
            return json{{"ok", true}, {"resprung", true}};
        }
        bool found = false;
        for (auto& p : processes())
            if (p.name == name) found = true;
        if (!found) return wire::error("No matching processes were found");
        terminateWhere(name);
        return json{{"ok", true}};
    }
    if (cmd == "wait-process") {
        auto notPid = request.find("notPid");
        auto timeout = request.find("timeout");
        ProcessInfo p = waitForProcess(
            text("name"), notPid != request.end() && notPid->is_number_integer() ? notPid->get<int>() : 0,
            std::chrono::milliseconds(timeout != request.end() && timeout->is_number_integer() ? timeout->get<int>()
                                                                                               : 10000));
        if (p.pid == 0) return wire::error("no " + text("name") + " answered in time");
        return json{{"ok", true}, {"process", toJson(p)}};
    }
    if (cmd == "respring") {
        respring();
        return json{{"ok", true}};
    }
    if (cmd == "hello") return json{{"ok", true}, {"name", "supervisor"}, {"pid", ::getpid()}, {"folder", folder_.string()}};
    if (cmd == "shutdown") {
        terminateAll();
        return json{{"ok", true}, {"shutdown", true}};
    }
    return wire::error("unknown command \"" + cmd + "\"");
}

// With mutex_ held.
void Supervisor::forgetEndWatch(int pid) {
    auto it = childEndFds_.find(pid);
    if (it == childEndFds_.end()) return;
    ::close(it->second);  // which also takes it out of endedChildren_
    childEndFds_.erase(it);
}

void Supervisor::reap() {
    std::lock_guard lock(mutex_);
    for (auto it = running_.begin(); it != running_.end();) {
        int status = 0;
        pid_t r = ::waitpid(it->first, &status, WNOHANG);
        if (r == it->first || (r < 0 && errno == ECHILD)) {
            exitStatus_[it->first] = status;
            log(it->second.name + "[" + std::to_string(it->first) + "] " + describeStatus(status));
            std::error_code ec;
            fs::remove(socketFor(it->first), ec);
            answering_.erase(it->first);
            forgetEndWatch(it->first);
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
}

int Supervisor::spawn(const std::string& launchPath, std::string* problem) {
    if (!fs::exists(hostBinary_)) {
        *problem = "the app host is missing: " + hostBinary_.string();
        return 0;
    }
    // A launch path names a place on the device: absolute, with no way up and out of it.
    if (std::string why = launchPathProblem(folder_, launchPath); !why.empty()) {
        *problem = why;
        return 0;
    }
    {
        std::lock_guard lock(mutex_);
        if (running_.size() >= kMaxProcesses) {
            *problem = "the device already runs " + std::to_string(kMaxProcesses) + " processes";
            return 0;
        }
    }
    auto bundle = bundleForLaunchPath(folder_, launchPath);
    if (!bundle) {
        *problem = "no bundle holds " + launchPath;
        return 0;
    }
    // The host says it is ready on a pipe, as descriptor kReadyFd.
    std::vector<std::string> given{"WENDLOW_DEVICE_ROOT=" + folder_.string(),
                                   std::string(readiness::kHostVariable) + "=" + std::to_string(kReadyFd)};
    if (lifeline_[0] >= 0) given.push_back("WENDLOW_SUPERVISOR_LIFELINE=3");
    ChildEnvironment environment({"WENDLOW_DEVICE_ROOT", "WENDLOW_SUPERVISOR_LIFELINE", readiness::kHostVariable},
                                 std::move(given));
    std::string arg0 = launchPath;
    char* argv[] = {arg0.data(), nullptr};
    int ready[2];
    if (!readiness::makePipe(ready)) {
        *problem = std::string("cannot start ") + launchPath + ": " + std::strerror(errno);
        return 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (folder_ / "var/log/wendlow-hosts.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (lifeline_[0] >= 0) posix_spawn_file_actions_adddup2(&actions, lifeline_[0], 3);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);  // after the lifeline; dup2 clears close-on-exec
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, hostBinary_.c_str(), &actions, &attr, argv, environment.pointers());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(ready[1]);
    if (rc != 0) {
        ::close(ready[0]);
        *problem = std::string("cannot start ") + launchPath + ": " + std::strerror(rc);
        return 0;
    }
    ProcessInfo info;
    info.pid = pid;
    info.name = bundle->executable;
    info.bundleId = bundle->bundleId;
    info.launchPath = launchPath;
    info.hasControlChannel = true;
    log("started " + info.name + "[" + std::to_string(pid) + "] " + launchPath);
    std::lock_guard lock(mutex_);
    running_[pid] = info;
    readyFds_[pid] = ready[0];
    // The serve loop wakes when this process ends, to collect it and say so.
    const int ended = processEndDescriptor(pid);
    if (ended >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = ended;
        if (endedChildren_ < 0 || ::epoll_ctl(endedChildren_, EPOLL_CTL_ADD, ended, &event) != 0) {
            ::close(ended);
        } else {
            childEndFds_[pid] = ended;
        }
    }
    return pid;
}

// No polling: the host writes one byte on its readiness pipe once it listens
// on its socket, and the pipe reaches end of file if it ends before that.
bool Supervisor::waitReady(int pid, std::string* problem) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        auto it = readyFds_.find(pid);
        if (it != readyFds_.end()) {
            fd = it->second;
            readyFds_.erase(it);
        }
    }
    if (fd < 0) {
        *problem = "process " + std::to_string(pid) + " was not started here";
        return false;
    }
    const readiness::Word word = readiness::await(fd, std::chrono::steady_clock::now() + 60s);
    ::close(fd);
    if (word == readiness::Word::ready) {
        std::lock_guard lock(mutex_);
        if (running_.count(pid)) answering_.insert(pid);
        answered_.notify_all();
        return true;
    }
    if (word == readiness::Word::timedOut) {
        *problem = "process " + std::to_string(pid) + " did not answer within 60 s";
        return false;
    }
    // It ended (or closed the pipe) without saying it was ready.
    waitEnded(pid, 5s);
    std::lock_guard lock(mutex_);
    auto st = exitStatus_.find(pid);
    *problem = "process " + std::to_string(pid) + " " +
               (st != exitStatus_.end() ? describeStatus(st->second) : std::string("ended")) + " before it answered" +
               tailOf(folder_ / "var/log/wendlow-hosts.log", 8);
    return false;
}

// A pidfd becomes readable when the process ends: the wait takes no polling.
bool Supervisor::waitEnded(int pid, std::chrono::milliseconds timeout) {
    waitForProcessEnd(pid, std::chrono::steady_clock::now() + timeout);
    reap();
    std::lock_guard lock(mutex_);
    return !running_.count(pid);
}

std::vector<ProcessInfo> Supervisor::start(const std::vector<std::string>& launchPaths, std::string* problem) {
    std::vector<int> pids;
    for (auto& path : launchPaths) {
        std::string why;
        int pid = spawn(path, &why);
        if (pid == 0) {
            if (problem->empty()) *problem = why;
            continue;
        }
        pids.push_back(pid);
    }
    std::vector<ProcessInfo> out;
    for (int pid : pids) {
        std::string why;
        if (!waitReady(pid, &why)) {
            if (problem->empty()) *problem = why;
            continue;
        }
        std::lock_guard lock(mutex_);
        auto it = running_.find(pid);
        if (it != running_.end()) out.push_back(it->second);
    }
    return out;
}

ProcessInfo Supervisor::launch(const std::string& what, std::string* problem) {
    // Two drivers asking for one app at once get the same process.
    std::lock_guard serial(launchMutex_);
    auto bundles = scanBundles(folder_);
    auto bundle = findBundle(bundles, what);
    if (!bundle) {
        *problem = "no app called \"" + what + "\" is installed";
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& [pid, p] : running_)
            if (p.launchPath == bundle->launchPath) return p;
    }
    auto started = start({bundle->launchPath}, problem);
    return started.empty() ? ProcessInfo{} : started.front();
}

void Supervisor::terminatePid(int pid) {
    {
        std::lock_guard lock(mutex_);
        if (!running_.count(pid)) return;
    }
    ::kill(pid, SIGTERM);
    if (waitEnded(pid, 5s)) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    {
        std::lock_guard lock(mutex_);
        if (::waitpid(pid, &status, 0) == pid) exitStatus_[pid] = status;
        auto it = running_.find(pid);
        if (it != running_.end()) log(it->second.name + "[" + std::to_string(pid) + "] " + describeStatus(status));
        running_.erase(pid);
        answering_.erase(pid);
        forgetEndWatch(pid);
    }
    std::error_code ec;
    fs::remove(socketFor(pid), ec);
}

void Supervisor::terminateWhere(const std::string& what) {
    std::vector<int> pids;
    {
        std::lock_guard lock(mutex_);
        for (auto& [pid, p] : running_)
            if (p.name == what || p.bundleId == what || p.launchPath == what) pids.push_back(pid);
    }
    for (int pid : pids) ::kill(pid, SIGTERM);
    for (int pid : pids) terminatePid(pid);
}

void Supervisor::terminateAll() {
    std::vector<int> pids;
    {
        std::lock_guard lock(mutex_);
        for (auto& [pid, p] : running_) pids.push_back(pid);
    }
    for (int pid : pids) ::kill(pid, SIGTERM);
    for (int pid : pids) terminatePid(pid);
}

void Supervisor::respring() {
    log("respring: ending SpringBoard and every app");
    terminateAll();
    std::string problem;
    launch("com.apple.springboard", &problem);
}

// Woken by each process that says it is ready, never by a clock.
ProcessInfo Supervisor::waitForProcess(const std::string& name, int notPid, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ProcessInfo found;
    answered_.wait_for(lock, timeout, [&] {
        for (int pid : answering_) {
            auto it = running_.find(pid);
            if (it != running_.end() && it->second.name == name && pid != notPid) {
                found = it->second;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<ProcessInfo> Supervisor::processes() {
    reap();
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> out;
    for (auto& [pid, p] : running_) out.push_back(p);
    return out;
}

}  // namespace device
