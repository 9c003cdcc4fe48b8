// A device under a careful adversary: hostile folder names, launch paths and
// property lists, links planted in the device. Nothing escapes the device
// folder, nothing runs that should not, and the supervisor keeps answering.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <thread>

#include "DeviceFixture.h"
#include "HostilePlists.h"
#include "device/Wire.h"

namespace fs = std::filesystem;
using device::Json;

namespace {

const char* kDomainFolder = "var/jb/var/mobile/Library/Preferences";

TEST_F(BootedDevice, StartRefusesLaunchPathsThatAreRelativeOrLeaveTheDevice) {
    TempFolder outside;
    fs::create_directories(outside.path / "Evil.app");
    std::ofstream(outside.path / "Evil.app/Info.plist")
        << R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.evil</string></dict></plist>)";
    const std::string up = "/../../../../../../../../.." + outside.path.string() + "/Evil.app/Evil";
    // A link inside the device that leads out of it is no way out either.
    fs::create_symlink(outside.path, phone().folder() / "Applications/Out");
    for (const std::string& path : {std::string("Applications/Preferences.app/Preferences"), up,
                                    std::string("/Applications/Out/Evil.app/Evil"), std::string("")}) {
        SCOPED_TRACE(path);
        try {
            phone().start({path});
            ADD_FAILURE() << "started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()), "") << "a clear error";
        }
    }
    EXPECT_TRUE(phone().processes().empty());
    // Nor does a device program run through it.
    std::ofstream(outside.path / "tool") << "#!/bin/sh\nexit 0\n";
    fs::permissions(outside.path / "tool", fs::perms::owner_all);
    EXPECT_THROW(phone().spawn("/Applications/Out/tool", {}), std::runtime_error);
    std::vector<std::string> many(65, "/Applications/Preferences.app/Preferences");
    EXPECT_THROW(phone().start(many), std::runtime_error);
    EXPECT_TRUE(phone().processes().empty());
}

TEST_F(BootedDevice, HostileInfoPlistsMakeNoBundleAndTheSupervisorCarriesOn) {
    int n = 0;
    for (const auto& hostile : testing_support::hostilePlists()) {
        const fs::path bundle = phone().folder() / "Applications" / ("Hostile" + std::to_string(n++) + ".app");
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.plist", std::ios::binary) << hostile.bytes;
    }
    for (auto& app : phone().installedApps()) EXPECT_EQ(app.launchPath.find("/Hostile"), std::string::npos) << app.launchPath;
    EXPECT_THROW(phone().start({"/Applications/Hostile0.app/Hostile0"}), std::runtime_error);
    EXPECT_EQ(phone().launch("com.apple.Preferences").call({{"cmd", "hello"}}).value("ok", false), true);
}

TEST_F(BootedDevice, DefaultsStaysInsideTheDeviceAndKeepsEveryCorruptFile) {
    TempFolder outside;
    const fs::path prefs = phone().folder() / kDomainFolder;
    fs::create_directories(prefs);
    std::ofstream(outside.path / "secret.plist")
        << R"(<plist version="1.0"><dict><key>secret</key><string>outside</string></dict></plist>)";

    // A domain file that is a link out: neither read nor written through.
    fs::create_symlink(outside.path / "secret.plist", prefs / "com.test.linked.plist");
    EXPECT_THROW(phone().readDomain("com.test.linked"), std::runtime_error);
    // A planted lock link: the write is refused and nothing is made outside.
    fs::create_symlink(outside.path / "made.lock", prefs / "com.test.locked.plist.lock");
    EXPECT_THROW(phone().writeDefault("com.test.locked", "k", 1), std::runtime_error);
    EXPECT_FALSE(fs::exists(outside.path / "made.lock"));
    EXPECT_FALSE(fs::exists(prefs / "com.test.locked.plist"));

    // Corrupt files, one after the other within one second: each is kept.
    std::vector<std::string> written;
    for (const auto& hostile : testing_support::hostilePlists()) {
        std::ofstream(prefs / "com.test.corrupt.plist", std::ios::binary) << hostile.bytes;
        EXPECT_THROW(phone().readDomain("com.test.corrupt"), std::runtime_error);
        phone().writeDefault("com.test.corrupt", "k", 1);
        written.push_back(hostile.bytes);
    }
    std::vector<std::string> kept;
    for (auto& e : fs::directory_iterator(prefs)) {
        if (!e.path().filename().string().starts_with("com.test.corrupt.plist.corrupt-")) continue;
        std::ifstream in(e.path(), std::ios::binary);
        kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(kept.begin(), kept.end());
    std::sort(written.begin(), written.end());
    EXPECT_TRUE(kept == written) << kept.size() << " of " << written.size() << " kept";
    EXPECT_EQ(phone().readDomain("com.test.corrupt"), (Json{{"k", 1}}));
    EXPECT_THROW(phone().writeDefault("", "k", 1), std::invalid_argument);
    {
        std::ifstream in(outside.path / "secret.plist");
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("outside"), std::string::npos);
    }
}

TEST(DeviceFolder, InstallRunsNoShellWhateverTheFolderIsCalled) {
    TempFolder where;
    const fs::path marker = where.path / "PWNED";
    const fs::path folder = where.path / ("q'; touch '" + marker.string() + "'; echo '");
    auto phone = device::Device::boot(folder);
    ShutDownAtEnd guard{phone};
    phone.install(WENDLOW_BUILD_DIR);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(phone.installed());
}

// Requests as long as the server takes them, never reading an answer; stops
// when the server lets go (or, as a server stuck on this client would, stops reading).
std::size_t floodWithoutReading(int fd, std::size_t requests) {
    const std::string body = R"({"cmd":"hello"})";
    const std::string frame = std::string{0, 0, 0, static_cast<char>(body.size())} + body;
    timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    std::size_t sent = 0;
    for (; sent < requests; ++sent)
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
    return sent;
}

TEST_F(BootedDevice, AClientThatDoesNotReadIsDroppedAndTheOthersAreServed) {
    auto notes = phone().launch("Notes");
    const fs::path socket = phone().folder() / "var/run/wendlow" / (std::to_string(notes.info().pid) + ".sock");
    std::string problem;
    int greedy = device::wire::connectTo(socket, &problem);
    ASSERT_GE(greedy, 0) << problem;
    // Far more answers than any output buffer holds.
    const std::size_t sent = floodWithoutReading(greedy, 100000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(notes.call({{"cmd", "hello"}}).value("ok", false));
    // The greedy client finds its connection closed (reset: it left requests unread) once it reads what was sent.
    char buffer[65536];
    ssize_t n;
    std::size_t received = 0;
    timeval patience{30, 0};  // a server that keeps the connection must not hang the test
    ::setsockopt(greedy, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    while ((n = ::recv(greedy, buffer, sizeof buffer, 0)) > 0) received += static_cast<std::size_t>(n);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << sent << " requests sent, " << received << " bytes of answers read";
    ::close(greedy);
}

// The store's writes are Cephei's, which an app has only with a tweak that
// links it: the package is installed.
TEST_F(InstalledDevice, RequestsOutsideTheirBoundsGetAClearError) {
    auto notes = phone().launch("Notes");
    const fs::path prefs = phone().folder() / kDomainFolder;
    fs::create_directories(prefs);
    TempFolder outside;
    fs::create_symlink(outside.path / "taken.lock", prefs / "com.test.refused.plist.lock");
    struct Case {
        const char* what;
        Json request;
        const char* error;  // a word the error must hold
    } cases[] = {
        {"an empty domain", {{"cmd", "prefs.write"}, {"key", "k"}, {"domain", ""}}, "domain"},
        {"a hidden domain", {{"cmd", "prefs.write"}, {"key", "k"}, {"domain", ".plist"}}, "domain"},
        {"ten million writes", {{"cmd", "prefs.write"}, {"key", "k"}, {"count", 10000000}}, "count"},
        {"a megabyte per write", {{"cmd", "prefs.write"}, {"key", "k"}, {"size", 1000000}}, "size"},
        {"a domain that refuses the write", {{"cmd", "prefs.write"}, {"key", "k"}, {"domain", "com.test.refused"}}, "did not take"},
        {"a timeout that would overflow", {{"cmd", "wait-state"}, {"key", "enabled"}, {"value", true}, {"timeout", 1000000000000}}, "timeout"},
        {"a negative timeout", {{"cmd", "wait-state"}, {"key", "enabled"}, {"value", true}, {"timeout", -1}}, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Json answer = notes.call(c.request);
        EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << answer.dump();
    }
    EXPECT_FALSE(fs::exists(prefs / ".plist"));
    EXPECT_FALSE(fs::exists(outside.path / "taken.lock"));
    EXPECT_TRUE(notes.call({{"cmd", "prefs.write"}, {"key", "k"}, {"domain", "com.test.fine"}, {"count", 3}}).value("ok", false));
}

bool ends(int pid) {
    // Waiting for an event, not timing it: the deadline only keeps a broken build from hanging.
    for (int i = 0; i < 3000; ++i) {
        if (::kill(pid, 0) != 0 || argv0Of(pid).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DeviceFolder, AppHostsEndWithTheirSupervisorAndTheNextOneStartsClean) {
    TempFolder where;
    auto phone = device::Device::boot(where.path / "phone");
    ShutDownAtEnd guard{phone};
    const int app = phone.launch("Notes").info().pid;
    const int settings = phone.launch("com.apple.Preferences").info().pid;
    const Json hello = device::wire::call(phone.folder() / "var/run/wendlow/supervisor.sock", {{"cmd", "hello"}},
                                          std::chrono::seconds(5));
    const int supervisor = hello.value("pid", 0);
    ASSERT_GT(supervisor, 0);
    ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
    EXPECT_TRUE(ends(app));
    EXPECT_TRUE(ends(settings));
    // The next supervisor sees the device as it is: nothing runs, and apps start again.
    auto again = device::Device::boot(where.path / "phone");
    EXPECT_TRUE(again.processes().empty());
    EXPECT_TRUE(again.launch("Notes").call({{"cmd", "hello"}}).value("ok", false));
    again.shutdown();
}

// A device whose folder is removed under it has nothing left to supervise: its
// supervisor ends once its own socket goes, and only then.
TEST(DeviceFolder, TheSupervisorEndsWhenItsOwnSocketGoesNotAnotherName) {
    TempFolder where;
    auto phone = device::Device::boot(where.path / "phone");
    ShutDownAtEnd guard{phone};
    const int app = phone.launch("Notes").info().pid;
    const fs::path run = phone.folder() / "var/run/wendlow";
    const Json hello = device::wire::call(run / "supervisor.sock", {{"cmd", "hello"}}, std::chrono::seconds(5));
    const int supervisor = hello.value("pid", 0);
    ASSERT_GT(supervisor, 0);
    // Removed before the next request is answered, so that request's turn of
    // the serve loop has seen them go.
    fs::remove(run / (std::to_string(app) + ".sock"));
    std::ofstream(run / "supervisor.sock.new");
    fs::remove(run / "supervisor.sock.new");
    EXPECT_TRUE(device::wire::call(run / "supervisor.sock", {{"cmd", "hello"}}).value("ok", false));
    fs::remove(run / "supervisor.sock");
    EXPECT_TRUE(ends(supervisor));
    EXPECT_TRUE(ends(app));
}

}  // namespace
