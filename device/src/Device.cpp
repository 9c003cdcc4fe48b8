#include "device/Device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Catalog.h"
#include "ChildEnvironment.h"
#include "Domains.h"
#include "Readiness.h"
#include "Supervisor.h"
#include "SystemLogReader.h"
#include "device/Waits.h"
#include "device/Wire.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace device {

namespace {

std::string newUuid() {
    static std::mt19937_64 random{std::random_device{}()};
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += hex[random() & 15];
    }
    return out;
}

fs::path freshFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/wendlow-device-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a device folder in " + pattern);
    return pattern;
}

// A folder that holds a file at every executable path, so the device's bundles
// look as they do on the phone; the process itself is the app host.
void placeExecutables(const fs::path& folder) {
    for (auto& b : scanBundles(folder)) {
        fs::path exe = folder / fs::path(b.launchPath).relative_path();
        if (fs::exists(exe)) continue;
        std::ofstream(exe) << "";
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
}

void layOut(const fs::path& folder, const fs::path& appsSource) {
    for (const char* dir : {"Applications", "System/Library/CoreServices", "usr/bin", "var/jb",
                            "var/jb/var/mobile/Library/Preferences", "var/mobile/Library/Preferences",
                            "var/containers/Bundle/Application", "var/log", "var/run/notify", "tmp"})
        fs::create_directories(folder / dir);
    wire::makePrivateFolder(folder / "var/run/wendlow");
    const auto copyOptions = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    for (const char* place : {"Applications", "System"})
        if (fs::exists(appsSource / place)) fs::copy(appsSource / place, folder / place, copyOptions);
    std::error_code ec;
    for (auto& app : fs::directory_iterator(appsSource / "containers", ec)) {
        fs::path container = folder / "var/containers/Bundle/Application" / newUuid();
        fs::create_directories(container / app.path().filename());
        fs::copy(app.path(), container / app.path().filename(), copyOptions);
    }
    placeExecutables(folder);
    std::ofstream(folder / "var/log/syslog", std::ios::app);
}

json readJsonFile(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return json::object();
    json j = json::parse(in, nullptr, false);
    return j.is_object() ? j : json::object();
}

void writeJsonFile(const fs::path& file, const json& j) {
    fs::path temp = file;
    temp += ".tmp";
    std::ofstream(temp) << j.dump(2) << "\n";
    fs::rename(temp, file);
}

// What of a build a device depends on, as one word: the package and the
// device's programs that install() copies (their build outputs and the
// resources the install takes from the source tree), and the app host and
// frameworks that the processes run straight from the build folder.
std::string buildFingerprint(const fs::path& build) {
    std::vector<fs::path> places = {build / "lib", build / "device-bin", build / "bin/wendlow-apphost",
                                    build / "bin/wendlow-supervisor"};
    std::ifstream cache(build / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
        if (line.rfind("CMAKE_HOME_DIRECTORY:INTERNAL=", 0) == 0) {
            fs::path source = line.substr(line.find('=') + 1);
            places.push_back(source / "prefs/resources");
            places.push_back(source / "layout");
        }
    std::vector<std::string> entries;
    auto note = [&](const fs::path& file) {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        auto time = fs::last_write_time(file, ec);
        entries.push_back(file.string() + ":" + std::to_string(size) + ":" +
                          std::to_string(time.time_since_epoch().count()));
    };
    for (const auto& place : places) {
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) note(place);
        if (!fs::is_directory(place, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(place, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec)) note(it->path());
    }
    std::sort(entries.begin(), entries.end());
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const auto& entry : entries)
        for (unsigned char c : entry + "\n") hash = (hash ^ c) * 1099511628211ull;
    char words[17];
    std::snprintf(words, sizeof words, "%016llx", static_cast<unsigned long long>(hash));
    return words;
}

ProcessInfo fromJson(const json& j) {
    ProcessInfo p;
    p.pid = j.value("pid", 0);
    p.name = j.value("name", "");
    p.bundleId = j.value("bundleId", "");
    p.launchPath = j.value("launchPath", "");
    p.hasControlChannel = j.value("hasControlChannel", false);
    return p;
}

using Clock = std::chrono::steady_clock;

// Changes in the supervisor's folder that a waiter for a supervisor takes as
// its cue to look again: a socket put in place (sockets appear there only once
// they listen) and a file closed after writing (the lock file, by a holder
// that is not a supervisor of ours and so names no process to wait for).
constexpr std::uint32_t kSupervisorFolderChanges = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;

}  // namespace

struct App::Impl {
    ProcessInfo info;
    fs::path socket;
};

struct Device::Impl {
    fs::path folder;
    bool temporary = false;
    bool keep = false;
    bool daemonChecked = false;

    fs::path configFile() const { return folder / "var/run/wendlow/device.json"; }
    json config() const { return readJsonFile(configFile()); }

    fs::path hostBinary() const {
        json c = config();
        if (c.contains("hostBinary")) return c["hostBinary"].get<std::string>();
        return WENDLOW_APPHOST_BINARY;
    }

    // What the supervisor needs to know if this program ends without a shutdown.
    void noteLifetime() {
        json c = config();
        c["temporary"] = temporary;
        c["keep"] = keep;
        writeJsonFile(configFile(), c);
    }

    fs::path supervisorSocket() const { return folder / "var/run/wendlow/supervisor.sock"; }

    bool supervisorAnswers() const {
        return fs::exists(supervisorSocket()) &&
               wire::call(supervisorSocket(), json{{"cmd", "hello"}}, 2s).value("ok", false);
    }

    // The supervisor holds this lock from before it listens until its process
    // has ended, so a held lock means one runs, is starting or is still ending.
    bool supervisorLockHeld() const {
        int fd = ::open((folder / "var/run/wendlow/supervisor.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }

    // The pid the folder's lock file names: the supervisor that took the lock last.
    int lockHolder() const {
        std::ifstream in(folder / "var/run/wendlow/supervisor.lock");
        int pid = 0;
        in >> pid;
        return in ? pid : 0;
    }

    // Starts a supervisor and waits for its word on a pipe: true once it
    // listens, false when it ended first (it gave way to one that took the
    // folder's lock before it, or it failed) or `until` passed.
    bool startSupervisor(Clock::time_point until) {
        const std::string binary = WENDLOW_SUPERVISOR_BINARY;
        const std::string host = hostBinary().string();
        const std::string out = (folder / "var/log/wendlow-supervisor.log").string();
        const std::string where = folder.string();
        const std::string owner = std::to_string(::getpid());
        const bool watched = temporary;
        // Everything the child needs is made here, before the fork: the caller
        // may run other threads, and a child of a threaded process may only
        // make async-signal-safe calls until it execs (no allocation: another
        // thread could have held the allocator's lock at the fork).
        ChildEnvironment environment({readiness::kSupervisorVariable},
                                     {std::string(readiness::kSupervisorVariable) + "=3"});
        std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>(where.c_str()),
                                const_cast<char*>(host.c_str())};
        if (watched) argv.push_back(const_cast<char*>(owner.c_str()));
        argv.push_back(nullptr);
        int ready[2];
        if (!readiness::makePipe(ready)) throw std::runtime_error("cannot start the device supervisor");
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            throw std::runtime_error("cannot start the device supervisor");
        }
        if (pid == 0) {
            ::setsid();
            // Detach twice so the supervisor is nobody's child and never a zombie of ours.
            if (::fork() != 0) ::_exit(0);
            // Nothing of the caller's (its pipes, its sockets) may stay open in the
            // daemon but the write end of its readiness pipe, as descriptor 3.
            if (::dup2(ready[1], 3) < 0) ::_exit(127);
            if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
                for (int fd = 4; fd < 4096; ++fd) ::close(fd);
            int devnull = ::open("/dev/null", O_RDONLY);
            int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (devnull >= 0) ::dup2(devnull, 0);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            ::execve(binary.c_str(), argv.data(), environment.pointers());
            ::_exit(127);
        }
        ::close(ready[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool listening = readiness::await(ready[0], until) == readiness::Word::ready;
        ::close(ready[0]);
        return listening;
    }

    // Another process holds the folder's lock: a supervisor that is starting
    // (its socket appears once it listens) or one that is ending (the lock goes
    // with its process). Waits for either, at most until `until`. The caller
    // made `watch` before its first look; what it saw until now is taken
    // before this look, so nothing that happens after it is missed.
    void waitForLockHolder(FolderWatch& watch, Clock::time_point until) {
        watch.takeChanges();
        if (!supervisorLockHeld() || supervisorAnswers()) return;
        const int ended = processEndDescriptor(lockHolder());
        // A holder that names no running process (not one of ours) is looked at
        // again after each file closed there, and at least every second.
        waitReadable({watch.descriptor(), ended}, ended >= 0 ? until : std::min(until, Clock::now() + 1s));
        if (ended >= 0) ::close(ended);
    }

    // The supervisor is a background process per device folder; the first
    // command that needs one starts it. No clock decides: a supervisor started
    // here says when it listens, one that ends is waited for through its
    // process, one started elsewhere is seen when its socket appears.
    void ensureSupervisor() {
        if (daemonChecked && supervisorAnswers()) return;
        daemonChecked = true;
        FolderWatch watch(folder / "var/run/wendlow", kSupervisorFolderChanges);
        const auto deadline = Clock::now() + 20s;
        int failedStarts = 0;
        while (Clock::now() < deadline) {
            if (supervisorAnswers()) return;
            // A new supervisor gives way to whichever holds the folder's lock, so
            // one is started whenever nobody holds it: at first, after a previous
            // one has finished ending, or when the one started lost a race for it.
            if (!supervisorLockHeld()) {
                if (startSupervisor(deadline)) continue;
                if (!supervisorLockHeld() && ++failedStarts >= 3) break;
                continue;
            }
            waitForLockHolder(watch, deadline);
        }
        throw std::runtime_error("the device supervisor did not start (see " +
                                 (folder / "var/log/wendlow-supervisor.log").string() + ")");
    }

    json request(const json& r, std::chrono::milliseconds timeout = 300s) {
        ensureSupervisor();
        return wire::call(supervisorSocket(), r, timeout);
    }

    void shutdown() {
        if (!fs::exists(supervisorSocket())) return;
        const json hello = wire::call(supervisorSocket(), json{{"cmd", "hello"}}, 2s);
        if (!hello.value("ok", false)) return;
        // Taken before the request, while the process surely runs.
        const int ended = processEndDescriptor(hello.value("pid", 0));
        wire::call(supervisorSocket(), json{{"cmd", "shutdown"}}, 120s);
        // The lock goes only with the supervisor's process, after its socket:
        // the next supervisor can take the folder once that process has ended.
        const auto deadline = Clock::now() + 10s;
        if (ended >= 0) {
            waitReadable({ended}, deadline);
            ::close(ended);
            return;
        }
        FolderWatch watch(folder / "var/run/wendlow", kSupervisorFolderChanges);
        while (supervisorLockHeld() && Clock::now() < deadline) waitForLockHolder(watch, deadline);
    }

    App appFor(const ProcessInfo& p) {
        auto impl = std::make_shared<App::Impl>();
        impl->info = p;
        impl->socket = folder / "var/run/wendlow" / (std::to_string(p.pid) + ".sock");
        return App(impl);
    }
};

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;

Device::~Device() {
    if (!impl_) return;
    // A kept device keeps running for the next command; a fresh one ends with its owner.
    if (impl_->temporary && !impl_->keep) {
        try {
            impl_->shutdown();
        } catch (...) {
        }
        std::error_code ec;
        fs::remove_all(impl_->folder, ec);
    }
}

Device Device::boot(std::optional<fs::path> folder) {
    auto impl = std::make_unique<Impl>();
    if (folder) {
        impl->folder = fs::absolute(*folder);
        fs::create_directories(impl->folder);
        // Laying a phone out over someone's files would be rude: only an empty
        // folder or one that already is a device will do.
        if (!fs::exists(impl->folder / "var/log/syslog") && !fs::is_empty(impl->folder))
            throw std::runtime_error(impl->folder.string() + " is neither empty nor a device folder");
    } else {
        impl->folder = freshFolder();
        impl->temporary = true;
    }
    impl->folder = fs::canonical(impl->folder);
    if (!fs::exists(impl->folder / "var/log/syslog")) layOut(impl->folder, WENDLOW_DEVICE_APPS_SOURCE);
    impl->noteLifetime();
    return Device(std::move(impl));
}

void Device::shutdown() { impl_->shutdown(); }

bool Device::running() const { return impl_->supervisorAnswers(); }

void Device::erase() {
    impl_->shutdown();
    impl_->daemonChecked = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(impl_->folder, ec)) fs::remove_all(entry.path(), ec);
    layOut(impl_->folder, WENDLOW_DEVICE_APPS_SOURCE);
    impl_->noteLifetime();
}

const fs::path& Device::folder() const { return impl_->folder; }
void Device::keep(bool keepFolder) {
    impl_->keep = keepFolder;
    impl_->noteLifetime();
}

namespace {

// Runs a program found on PATH with `arguments` (the first is its name), its
// output and errors to `output`; its wait status, or -1 when it cannot start.
int runProgram(const std::vector<std::string>& arguments, const fs::path& output) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

void Device::install(const fs::path& buildDir) {
    const fs::path build = fs::absolute(buildDir);
    if (!fs::exists(build / "cmake_install.cmake"))
        throw std::runtime_error(build.string() + " is not a build folder (no cmake_install.cmake)");
    const fs::path log = impl_->folder / "var/log/install.log";
    // The package's own install rules say where everything goes, so the device
    // layout and the package layout cannot drift apart; the device's own
    // programs (killall) come from a component of their own. The log keeps
    // the output of the last run, the failing one when one fails.
    // An argument vector, never a shell: the folder names may hold any character.
    int status = 0;
    for (const char* component : {"package", "device"}) {
        status = runProgram({"cmake", "--install", build.string(), "--component", component, "--prefix",
                             impl_->folder.string()},
                            log);
        if (status != 0) break;
    }
    if (status != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error("installing " + build.string() + " failed:\n" + text.str());
    }
    json c = impl_->config();
    c["installed"] = true;
    c["buildDir"] = build.string();
    c["buildFingerprint"] = buildFingerprint(build);
    if (fs::exists(build / "bin/wendlow-apphost")) c["hostBinary"] = (build / "bin/wendlow-apphost").string();
    writeJsonFile(impl_->configFile(), c);
    // A supervisor started before the install runs the host it was given; restart it.
    if (impl_->supervisorAnswers()) {
        impl_->shutdown();
        impl_->daemonChecked = false;
    }
}

bool Device::installed() const { return impl_->config().value("installed", false); }

fs::path Device::installedFrom() const {
    const json c = impl_->config();
    return c.value("installed", false) ? fs::path(c.value("buildDir", "")) : fs::path();
}

bool Device::upToDate(const fs::path& buildDir) const {
    const json c = impl_->config();
    const fs::path build = fs::absolute(buildDir);
    return c.value("installed", false) && c.value("buildDir", "") == build.string() &&
           c.value("buildFingerprint", "") == buildFingerprint(build);
}

App Device::launch(const std::string& what) {
    json answer = impl_->request({{"cmd", "launch"}, {"app", what}});
    if (!answer.value("ok", false)) throw std::runtime_error(answer.value("error", "launch failed"));
    return impl_->appFor(fromJson(answer["process"]));
}

std::vector<App> Device::start(const std::vector<std::string>& launchPaths) {
    json answer = impl_->request({{"cmd", "start"}, {"launchPaths", launchPaths}});
    if (!answer.value("ok", false)) throw std::runtime_error(answer.value("error", "start failed"));
    std::vector<App> out;
    for (auto& p : answer["processes"]) out.push_back(impl_->appFor(fromJson(p)));
    return out;
}

App Device::springBoard() { return launch("com.apple.springboard"); }
App Device::settings() { return launch("com.apple.Preferences"); }

void Device::respring() { impl_->request({{"cmd", "respring"}}); }

void Device::terminate(const std::string& what) { impl_->request({{"cmd", "terminate"}, {"app", what}}); }

std::vector<ProcessInfo> Device::processes() const {
    json answer = impl_->request({{"cmd", "ps"}});
    std::vector<ProcessInfo> out;
    for (auto& p : answer.value("processes", json::array())) out.push_back(fromJson(p));
    return out;
}

std::optional<ProcessInfo> Device::waitForProcess(const std::string& name, int notPid,
                                                  std::chrono::milliseconds timeout) const {
    json answer = impl_->request({{"cmd", "wait-process"}, {"name", name}, {"notPid", notPid},
                                  {"timeout", static_cast<std::int64_t>(timeout.count())}},
                                 timeout + std::chrono::seconds(5));
    if (!answer.value("ok", false)) return std::nullopt;
    return fromJson(answer["process"]);
}

std::vector<ProcessInfo> Device::installedApps() const {
    std::vector<ProcessInfo> out;
    for (auto& b : scanBundles(impl_->folder)) {
        ProcessInfo p;
        p.name = b.name;
        p.bundleId = b.bundleId;
        p.launchPath = b.launchPath;
        p.hasControlChannel = true;
        p.kind = b.kind;
        out.push_back(p);
    }
    return out;
}

std::vector<Event> Device::events(std::uint64_t after) const {
    return readEvents(impl_->folder / "var/log/syslog", after, 0);
}

std::vector<std::string> Device::logLines() const {
    std::uint64_t mark = 0;
    return readLogLinesAfter(impl_->folder / "var/log/syslog", mark);
}

std::vector<std::string> Device::newLogLines(std::uint64_t& mark) const { return newLogLinesIn(impl_->folder, mark); }

std::vector<std::string> Device::newLogLinesIn(const fs::path& folder, std::uint64_t& mark) {
    return readLogLinesAfter(folder / "var/log/syslog", mark);
}

Json Device::readDomain(const std::string& domain) const {
    std::string problem;
    auto j = readDomainFile(impl_->folder, domainFile(impl_->folder, domain), &problem);
    if (!j) throw std::runtime_error(problem);
    return *j;
}

void Device::writeDefault(const std::string& domain, const std::string& key, const Json& value) {
    updateDomain(impl_->folder, domainFile(impl_->folder, domain), [&](json& d) { d[key] = value; });
}

void Device::deleteDefault(const std::string& domain, const std::optional<std::string>& key) {
    const fs::path file = domainFile(impl_->folder, domain);
    if (!key) {
        // Emptied under the domain's lock first, so a process writing it at
        // this moment cannot put back what it read before.
        updateDomain(impl_->folder, file, [](json& d) { d = json::object(); });
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    updateDomain(impl_->folder, file, [&](json& d) { d.erase(*key); });
}

std::vector<std::string> Device::domains() const {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path folder = domainFile(impl_->folder, "x").parent_path();
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".plist") out.push_back(entry.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string Device::exportDomain(const std::string& domain) const {
    return exportDomainFile(impl_->folder, domainFile(impl_->folder, domain));
}

void Device::importDomain(const std::string& domain, const std::string& bytes) {
    importDomainFile(impl_->folder, domainFile(impl_->folder, domain), bytes);
}

ProgramResult Device::spawn(const std::string& program, const std::vector<std::string>& arguments) {
    // The device's PATH, as the jailbreak's shell sets it: the bootstrap first.
    std::string devicePath = program;
    if (program.find('/') == std::string::npos) {
        devicePath.clear();
        for (const char* dir : {"/var/jb/usr/bin", "/var/jb/bin", "/var/jb/usr/sbin", "/usr/bin", "/bin", "/usr/sbin"}) {
            const std::string candidate = std::string(dir) + "/" + program;
            if (::access((impl_->folder / fs::path(candidate).relative_path()).c_str(), X_OK) == 0) {
                devicePath = candidate;
                break;
            }
        }
        if (devicePath.empty()) throw std::runtime_error("no program called " + program + " on the device");
    }
    const fs::path exe = impl_->folder / fs::path(devicePath).lexically_normal().relative_path();
    if (!launchPathProblem(impl_->folder, devicePath).empty() || ::access(exe.c_str(), X_OK) != 0)
        throw std::runtime_error("no program " + devicePath + " on the device");
    impl_->ensureSupervisor();

    ChildEnvironment environment({"WENDLOW_DEVICE_ROOT"}, {"WENDLOW_DEVICE_ROOT=" + impl_->folder.string()});
    std::vector<std::string> args{devicePath};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + devicePath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environment.pointers());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + devicePath + ": " + std::strerror(rc));
    }
    ProgramResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

const ProcessInfo& App::info() const { return impl_->info; }

App::App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool App::running() const { return processRuns(impl_->info.pid); }

Json App::call(const Json& request, std::chrono::milliseconds timeout) {
    return wire::call(impl_->socket, request, timeout);
}

}  // namespace device
