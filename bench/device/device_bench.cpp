// What the simulated device costs the user: how long a settings change in the
// pane takes to reach the bound variables of running apps, against the floor
// of that path, and how much the installed tweak adds to an app's launch up
// to its first screen. Every comparison is made pair by pair, the two sides
// back to back, and the median of the pairs' ratios is held to its goal:
//   settings change reaching N apps / floor   (goal: at most 1.3, N = 1, 5, 20, 50)
//   launch with the tweak / without           (goal: at most 1.05)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RatioLine.h"
#include "StolenTime.h"
#include "device/Device.h"
#include "device/Wire.h"

namespace fs = std::filesystem;
using device::Json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSettingsFile = "var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist";

using bench::percentile;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A goal and what was measured for it, printed after the run.
struct Goal {
    std::string what;
    double ratio;  // median of the pairwise ratios
    double min, max;
    double goal;
    std::optional<double> stolen;  // the host's share of the processors while the pairs ran
};
std::vector<Goal>& goals() {
    static std::vector<Goal> all;
    return all;
}

void holdToGoal(benchmark::State& state, const std::string& what, const std::vector<double>& ratios, double goal,
                const bench::StolenTime& whilePairsRan) {
    if (ratios.empty()) return;
    const double median = percentile(ratios, 0.5);
    state.counters["ratio"] = median;
    const std::optional<double> stolen = whilePairsRan.share();
    if (stolen) state.counters["stolen"] = *stolen;
    goals().push_back({what, median, percentile(ratios, 0), percentile(ratios, 1), goal, stolen});
}

std::string notesPath(const device::Device& phone) {
    for (auto& p : phone.installedApps())
        if (p.bundleId == "com.example.notes") return p.launchPath;
    return {};
}

// A process of the floor ends with the driver, also when the driver dies
// without running its destructor: a receiver would otherwise wait forever.
void endWithDriver(pid_t driver) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != driver) ::_exit(0);  // it died before the line above
}

// The floor of a settings change: what no implementation can skip, with the
// same hops as the real path. The driver asks a writer process (as it asks
// the Settings app) to make the change; the writer writes the new file beside
// the old, flushes it, renames it over the old one and flushes the folder,
// then sends one datagram to each of `count` waiting processes, which answer
// the driver at once (as the apps answer their waits). Nothing else is done.
// Its file lives in the domain's own folder, so that both make their new
// files in the same place of the file system: where a new inode comes from
// decides much of what creating a file costs (ext4 passes over inodes freed
// moments ago), and a folder made later can sit where creating is cheaper.
class Floor {
public:
    Floor(const fs::path& folder, const fs::path& fileFolder, int count, std::string bytes)
        : folder_(folder), fileFolder_(fileFolder) {
        fs::create_directories(folder_);
        const pid_t driver = ::getpid();
        int request[2], done[2];
        if (::pipe2(answers_, O_CLOEXEC) != 0 || ::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
        std::vector<sockaddr_un> addresses;
        for (int i = 0; i < count; ++i) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%d", folder_.c_str(), i);
            int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
            pid_t pid = ::fork();
            if (pid == 0) {
                endWithDriver(driver);
                char byte;
                while (::recv(fd, &byte, 1, 0) >= 0) {
                    if (::write(answers_[1], &byte, 1) != 1) break;
                }
                ::_exit(0);
            }
            ::close(fd);
            children_.push_back(pid);
            addresses.push_back(address);
        }
        pid_t writer = ::fork();
        if (writer == 0) {
            endWithDriver(driver);
            const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const fs::path target = fileFolder_ / "floor.plist";
            const fs::path temporary = fileFolder_ / "floor.plist.new";
            char byte;
            while (::read(request[0], &byte, 1) == 1) {
                int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                          ::fsync(fd) == 0;
                if (fd >= 0) ::close(fd);
                ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
                int dir = ::open(fileFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir >= 0) {
                    ::fsync(dir);
                    ::close(dir);
                }
                for (auto& address : addresses) {
                    ok = ok && ::sendto(sender, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1;
                }
                const char result = ok ? 1 : 0;
                if (::write(done[1], &result, 1) != 1) break;
            }
            ::_exit(0);
        }
        children_.push_back(writer);
        ::close(request[0]);
        ::close(done[1]);
        request_ = request[1];
        done_ = done[0];
        count_ = count;
        ready_ = writer > 0;
    }
    ~Floor() {
        for (pid_t pid : children_) ::kill(pid, SIGKILL);
        for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
        for (int fd : {answers_[0], answers_[1], request_, done_}) if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove_all(folder_, ec);
        for (const char* name : {"floor.plist", "floor.plist.new"}) fs::remove(fileFolder_ / name, ec);
    }
    bool ready() const { return ready_; }

    // One change, in milliseconds; negative when it failed.
    double measure() {
        const auto start = Clock::now();
        char byte = 1;
        bool ok = ::write(request_, &byte, 1) == 1;
        for (int i = 0; ok && i < count_; ++i) ok = ::read(answers_[0], &byte, 1) == 1;
        const double ms = millisecondsSince(start);
        // The writer's word on its write is read once the clock has stopped.
        ok = ok && ::read(done_, &byte, 1) == 1 && byte == 1;
        return ok ? ms : -1;
    }

private:
    fs::path folder_;
    fs::path fileFolder_;
    int answers_[2] = {-1, -1};
    int request_ = -1;
    int done_ = -1;
    int count_ = 0;
    bool ready_ = false;
    std::vector<pid_t> children_;
};

// The apps' answers to one change, each a frame on a connection of its own.
// Collecting them only waits and reads, as the floor's reads of its pipe do;
// what they say is looked at afterwards.
class AnswerSet {
public:
    AnswerSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~AnswerSet() {
        for (auto& a : answers_) ::close(a.fd);
        if (epoll_ >= 0) ::close(epoll_);
    }
    // Sends `frame` to each socket on a connection of its own, whose answer is then watched.
    bool askEach(const std::vector<fs::path>& sockets, const std::string& frame) {
        for (auto& socket : sockets) {
            int fd = device::wire::connectTo(socket);
            if (fd < 0 || !device::wire::writeFrame(fd, frame) || !watch(fd)) {
                if (fd >= 0) ::close(fd);
                return false;
            }
        }
        return true;
    }
    // Until every connection holds one whole frame; false when one closes or nothing comes for 10 s.
    bool collect() {
        std::size_t complete = 0;
        epoll_event events[64];
        while (complete < answers_.size()) {
            const int n = ::epoll_wait(epoll_, events, 64, 10000);
            if (n <= 0) return false;
            for (int i = 0; i < n; ++i) {
                Answer& a = answers_[events[i].data.u64];
                if (a.done) continue;
                char buffer[4096];
                const ssize_t got = ::recv(a.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
                if (got > 0) a.bytes.append(buffer, static_cast<std::size_t>(got));
                if (a.whole()) {
                    a.done = true;
                    ++complete;
                }
            }
        }
        return true;
    }
    bool allOk() const {
        for (auto& a : answers_) {
            if (!a.done || !Json::parse(a.bytes.substr(4), nullptr, false).value("ok", false)) return false;
        }
        return true;
    }

private:
    bool watch(int fd) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = answers_.size();
        if (epoll_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) return false;
        answers_.push_back({fd, {}});
        answers_.back().bytes.reserve(256);
        return true;
    }

    struct Answer {
        int fd;
        std::string bytes;
        bool done = false;
        bool whole() const {
            if (bytes.size() < 4) return false;
            const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
            const std::size_t length =
                (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
            return bytes.size() >= 4 + length;
        }
    };
    int epoll_;
    std::vector<Answer> answers_;
};

// One write in the pane (the strength segment), timed until `apps` running
// apps have it in their bound variable, each paired with one turn of the floor.
// A thousand pairs: on a shared machine single pairs range over a factor of
// ten, and the median of three hundred still moves by 0.016 to 0.065 either
// way from one run of the same code to the next (the 95% interval of its
// bootstrap, wider with more apps); that of a thousand by 0.009 to 0.036.
// The apps wait on their own run loops, so the time is the notification's and
// the store's, not the driver's polling.
void settingsWriteReachesRunningApps(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto phone = device::Device::boot();
    phone.install(WENDLOW_BUILD_DIR);
    std::vector<device::App> apps = phone.start(std::vector<std::string>(count, notesPath(phone)));
    auto settings = phone.settings();
    settings.call({{"cmd", "settings.open"}});
    std::vector<fs::path> sockets;
    for (auto& app : apps) sockets.push_back(phone.folder() / "var/run/wendlow" / (std::to_string(app.info().pid) + ".sock"));
    // The pane is driven over one connection, as the floor's writer is over
    // one pipe: a connection per change would time the driver, not the path.
    const int pane = device::wire::connectTo(phone.folder() / "var/run/wendlow" /
                                             (std::to_string(settings.info().pid) + ".sock"));
    struct Closer {
        int fd;
        ~Closer() { if (fd >= 0) ::close(fd); }
    } closePane{pane};
    long strength = 0;
    auto change = [&]() -> double {
        strength = (strength + 1) % 3;
        // One connection per app, all watched by this thread as the answers
        // come, as the floor reads its receivers' answers.
        const Json wait{{"cmd", "wait-state"}, {"key", "hapticFeedbackStrength"}, {"value", strength}, {"timeout", 10000}};
        AnswerSet answers;
        if (!answers.askEach(sockets, wait.dump())) return -1;
        // Every app is waiting before the user touches the row: each answers a
        // hello only after the wait it was sent first. The hellos go out
        // together, as the change will, so the apps are not made to take turns
        // on the driver's processor before it.
        AnswerSet hellos;
        if (!hellos.askEach(sockets, Json{{"cmd", "hello"}}.dump()) || !hellos.collect()) return -1;
        // The pane answers without its rows: reading the whole list back is the
        // command line's, not the change's (the floor's writer answers a byte).
        const std::string choose =
            Json{{"cmd", "settings.choose"}, {"key", "hapticFeedbackStrength"}, {"value", strength}, {"rows", false}}.dump();
        const auto start = Clock::now();
        bool ok = pane >= 0 && device::wire::writeFrame(pane, choose) && answers.collect();
        const double ms = millisecondsSince(start);
        // What the answers say, and the pane's own answer, are read once the clock
        // has stopped, as the floor reads its writer's word only after the receivers'.
        ok = ok && answers.allOk();
        std::string payload;
        ok = device::wire::readFrame(pane, payload, std::chrono::seconds(10)) == device::wire::ReadStatus::ok &&
             Json::parse(payload, nullptr, false).value("ok", false) && ok;
        return ok ? ms : -1;
    };
    if (change() < 0) {  // the first one also seeds the file whose size the floor writes
        state.SkipWithError("the first settings change did not reach the apps");
        return;
    }
    std::ifstream in(phone.folder() / kSettingsFile, std::ios::binary);
    Floor floor(phone.folder() / "tmp/floor", (phone.folder() / kSettingsFile).parent_path(), count,
                std::string(std::istreambuf_iterator<char>(in), {}));
    if (!floor.ready()) {
        state.SkipWithError("the floor's processes did not start");
        return;
    }
    std::vector<double> samples, floors, ratios;
    bool floorFirst = false;  // alternating, so neither side always follows the other's flush
    const bench::StolenTime stolen;
    for (auto _ : state) {
        double ms, least;
        if (floorFirst) {
            least = floor.measure();
            ms = change();
        } else {
            ms = change();
            least = floor.measure();
        }
        floorFirst = !floorFirst;
        if (ms < 0 || least <= 0) {
            state.SkipWithError("a settings change did not reach every app");
            return;
        }
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        floors.push_back(least);
        ratios.push_back(ms / least);
    }
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["floor_ms"] = percentile(floors, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    holdToGoal(state, "settings change reaching " + std::to_string(count) + " apps / floor", ratios, 1.3, stolen);
}
BENCHMARK(settingsWriteReachesRunningApps)
    ->Arg(1)->Arg(5)->Arg(20)->Arg(50)
    ->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Launch of Notes up to its first screen, on a device with the tweak and on
// one whose tweak folder holds nothing, in pairs whose order alternates so
// that neither side always runs first. A few pairs first are not counted: the
// first launches of each device also fill the machine's caches. The median of
// many pairs keeps one disturbed pair (the machine is shared) from deciding,
// and a thousand of them hold it to about 0.011 either way (95% of the
// bootstrap), where the 360 taken before left about 0.02, half the tweak's
// whole share of a launch.
void appLaunchWithTweakAgainstNone(benchmark::State& state) {
    auto withTweak = device::Device::boot();
    withTweak.install(WENDLOW_BUILD_DIR);
    auto without = device::Device::boot();
    without.install(WENDLOW_BUILD_DIR);
    // The loader is installed on both; only the tweak is missing, as on a
    // phone with the substrate and no tweak: its folder is there and empty.
    for (auto& entry : fs::directory_iterator(without.folder() / "var/jb/Library/MobileSubstrate/DynamicLibraries"))
        fs::remove_all(entry.path());
    auto launchToScreen = [](device::Device& phone) {
        const auto start = Clock::now();
        auto notes = phone.launch("Notes");
        Json screen = notes.call({{"cmd", "screen"}});
        const double ms = millisecondsSince(start);
        phone.terminate("com.example.notes");
        return screen.value("title", "") == "Notes" ? ms : -1.0;
    };
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        launchToScreen(withTweak);
        launchToScreen(without);
    }
    std::vector<double> a, b, ratios;
    bool tweakFirst = true;
    const bench::StolenTime stolen;
    for (auto _ : state) {
        double x, y;
        if (tweakFirst) {
            x = launchToScreen(withTweak);
            y = launchToScreen(without);
        } else {
            y = launchToScreen(without);
            x = launchToScreen(withTweak);
        }
        tweakFirst = !tweakFirst;
        if (x < 0 || y < 0) {
            state.SkipWithError("no first screen");
            return;
        }
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
        state.SetIterationTime(x / 1000);
    }
    state.counters["with_tweak_ms"] = percentile(a, 0.5);
    state.counters["no_tweaks_ms"] = percentile(b, 0.5);
    holdToGoal(state, "launch with the tweak / without", ratios, 1.05, stolen);
}
BENCHMARK(appLaunchWithTweakAgainstNone)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    for (const Goal& g : goals()) {
        char detail[96];
        if (g.stolen)
            std::snprintf(detail, sizeof detail, "pairs %.2f..%.2f, %.0f%% of processor time stolen by the host", g.min,
                          g.max, *g.stolen * 100);
        else std::snprintf(detail, sizeof detail, "pairs %.2f..%.2f", g.min, g.max);
        bench::printRatio(g.what, g.ratio, g.goal, detail);
    }
    benchmark::Shutdown();
    return 0;
}
