// The processes of the device: the launch paths and identities iOS gives them,
// and the channel that drives them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "DeviceFixture.h"

namespace {

using device::Json;
namespace fs = std::filesystem;

// Each row starts an app by the name or bundle id in its first column, then compares three views
// of the process: the handle that launch returned, the process's own hello answer and its argv[0].
// The processes are left running from row to row, because the count at the end relies on it.
TEST_F(BootedDevice, EveryKindOfProcessStartsUnderItsIosLaunchPath) {
    struct Case {
        const char* app;
        const char* bundleId;
        const char* launchPath;  // a regular expression; <UUID> folders are fresh per device
    };
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    const Case cases[] = {
        {"com.apple.springboard", "com.apple.springboard", "/System/Library/CoreServices/SpringBoard\\.app/SpringBoard"},
        {"com.apple.Preferences", "com.apple.Preferences", "/Applications/Preferences\\.app/Preferences"},
        {"com.apple.MobileSMS", "com.apple.MobileSMS", "/Applications/MobileSMS\\.app/MobileSMS"},
        {"Notes", "com.example.notes", "/var/containers/Bundle/Application/UUID/Notes\\.app/Notes"},
        {"com.facebook.Messenger", "com.facebook.Messenger", "/var/containers/Bundle/Application/UUID/Messenger\\.app/Messenger"},
        {"com.reddit.Reddit", "com.reddit.Reddit", "/var/containers/Bundle/Application/UUID/Reddit\\.app/Reddit"},
        {"com.example.notes.widget", "com.example.notes.widget",
         "/var/containers/Bundle/Application/UUID/Notes\\.app/PlugIns/NotesWidget\\.appex/NotesWidget"},
        {"com.apple.FileProvider.LocalStorage", "com.apple.FileProvider.LocalStorage",
         "/Applications/LocalStorageFileProvider\\.app/LocalStorageFileProvider"},
        {"AdSheet", "com.apple.AdSheetPhone", "/Applications/AdSheet\\.app/AdSheet"},
        {"CoreAuthUI", "com.apple.CoreAuthUI", "/Applications/CoreAuthUI\\.app/CoreAuthUI"},
        {"InCallService", "com.apple.InCallService", "/Applications/InCallService\\.app/InCallService"},
        {"MessagesNotificationViewService", "com.apple.MessagesNotificationViewService",
         "/Applications/MessagesNotificationViewService\\.app/MessagesNotificationViewService"},
        {"PassbookUIService", "com.apple.PassbookUIService", "/Applications/PassbookUIService\\.app/PassbookUIService"},
        {"Spotlight", "com.apple.Spotlight", "/Applications/Spotlight\\.app/Spotlight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        auto app = phone().launch(c.app);
        Json hello = app.call({{"cmd", "hello"}});
        ASSERT_TRUE(hello.value("ok", false)) << hello.dump();
        // UUID in a row is a placeholder, swapped here for the pattern of eight, four, four, four
        // and twelve upper-case hex digits. The replacement is a format string in which a dollar
        // sign would be special, and uuid has none.
        std::string pattern = std::regex_replace(std::string(c.launchPath), std::regex("UUID"), uuid);
        // regex_match has to cover the whole path, so a host folder left in front of the launch
        // path fails the row.
        EXPECT_TRUE(std::regex_match(hello.value("launchPath", ""), std::regex(pattern))) << hello.dump();
        EXPECT_EQ(hello["bundleId"], c.bundleId);
        EXPECT_EQ(hello["pid"], app.info().pid);
        // The process itself sees the launch path as its argv[0].
        EXPECT_EQ(argv0Of(app.info().pid), hello["launchPath"]);
    }
    // Equality works both ways: all 14 processes are still listed and nothing extra was started.
    // Two rows for the same app would break it, since launching a running app returns the one
    // already there.
    EXPECT_EQ(phone().processes().size(), std::size(cases));
}

TEST_F(BootedDevice, RightToLeftAppRunsRightToLeft) {
    // 1 stands for right to left and 0 for left to right; the second app shows that the direction
    // belongs to the app and not to the whole device.
    EXPECT_EQ(phone().launch("com.example.qamus").call({{"cmd", "hello"}})["layoutDirection"], 1);
    EXPECT_EQ(phone().launch("com.example.notes").call({{"cmd", "hello"}})["layoutDirection"], 0);
}

TEST_F(BootedDevice, LaunchingARunningAppReturnsIt) {
    auto first = phone().launch("Notes");
    // The display name and the bundle id must lead to the same process, not to one process for
    // each spelling.
    auto second = phone().launch("com.example.notes");
    EXPECT_EQ(first.info().pid, second.info().pid);
    EXPECT_THROW(phone().launch("com.example.missing"), std::runtime_error);
}

TEST_F(BootedDevice, TerminatedAppStopsAnswering) {
    auto notes = phone().launch("Notes");
    phone().terminate("com.example.notes");
    EXPECT_FALSE(notes.running());
    // The fallback is true, so an answer that lacks "ok" fails the check instead of passing for a
    // refusal.
    EXPECT_FALSE(notes.call({{"cmd", "hello"}}).value("ok", true));
    // The old handle keeps the pid of the ended process, which is what lets it be compared with
    // the new launch.
    EXPECT_NE(phone().launch("Notes").info().pid, notes.info().pid);
}

// An app that ends before it answers is reported at once with how it ended,
// not after a wait for an answer that cannot come.
TEST_F(BootedDevice, AnAppThatEndsBeforeAnsweringIsReportedWithItsStatus) {
    std::string launchPath;
    for (const auto& app : phone().installedApps())
        if (app.bundleId == "com.example.notes") launchPath = app.launchPath;
    ASSERT_FALSE(launchPath.empty());
    // The launch path is absolute within the device. Without relative_path() the leading slash
    // would make the / operator drop the device folder and point at the host's own root.
    const fs::path screens = phone().folder() / fs::path(launchPath).parent_path().relative_path() / "Screens.json";
    // The JSON is well formed, but its root names a screen that the empty list lacks. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // launch.
    std::ofstream(screens) << R"({"root": "missing", "screens": {}})";
    try {
        phone().launch("Notes");
        // Without this line a launch that wrongly succeeds would leave the try block quietly and
        // the test would go on.
        ADD_FAILURE() << "a host that cannot start was launched";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("exited with status 4 before it answered"), std::string::npos) << text;
        EXPECT_NE(text.find("the app has no screen \"missing\""), std::string::npos) << text;
    }
    EXPECT_TRUE(phone().processes().empty());
}

TEST(DeviceFolder, KeptFolderOutlivesItsDeviceObjectAndSoDoItsProcesses) {
    TempFolder where;
    int pid = 0;
    {
        // This object is gone at the closing brace, yet the Notes it started must still run when
        // the folder is booted again.
        auto phone = device::Device::boot(where.path / "phone");
        pid = phone.launch("Notes").info().pid;
    }
    auto again = device::Device::boot(where.path / "phone");
    // The processes outlive the device object, so a failing ASSERT below must not leave them
    // behind. Declared after the device, the guard is destroyed before it.
    ShutDownAtEnd guard{again};
    auto processes = again.processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].pid, pid);
    again.shutdown();
    EXPECT_TRUE(again.processes().empty());
    // Shutting down a device that is already down must not throw.
    again.shutdown();
}

TEST(DeviceFolder, SupervisorTakesOverOnceTheEndingOneLetsGoOfTheFolder) {
    // A supervisor that has removed its socket but not yet ended still holds the
    // folder's lock; one started meanwhile gives way, so the next must follow.
    TempFolder where;
    auto phone = device::Device::boot(where.path / "phone");
    ShutDownAtEnd guard{phone};
    const auto lockFile = phone.folder() / "var/run/wendlow/supervisor.lock";
    // O_CLOEXEC matters here: a copy of the descriptor inherited by a started program would keep
    // the lock held after the thread closes this one.
    int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // Closing the descriptor is what releases the lock, 300 ms from now. No ASSERT may stand
    // between here and the join, because returning with a joinable thread ends the whole test
    // program.
    std::thread ending([lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(lock);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(EXPECT_TRUE(phone.processes().empty()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    ending.join();
    // A shut-down device lets go of its folder before shutdown returns.
    phone.shutdown();
    // This is a separate open of the file, so its lock conflicts with one held through another
    // open. LOCK_NB makes a held lock fail at once instead of blocking. The probe is closed before
    // the next request, which needs the folder again.
    int probe = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    EXPECT_TRUE(phone.processes().empty());
}

TEST(DeviceFolder, FreshDeviceEndsWithTheProgramThatBootedIt) {
    // The program dies without its destructors running; its device must not run on unseen.
    int fds[2];
    // O_CLOEXEC keeps programs started by the child from holding the write end open, which would
    // delay the end of file that the parent reads up to.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto phone = device::Device::boot();
        std::string line = phone.folder().string() + "\n" + std::to_string(phone.launch("Notes").info().pid) + "\n";
        [[maybe_unused]] auto n = ::write(fds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    // Reading ends only when no write end is open, so the parent closes its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto cut = text.find('\n');
    ASSERT_NE(cut, std::string::npos) << text;
    const std::filesystem::path folder = text.substr(0, cut);
    // For "/d\n412\n" the cut is 2: the folder is "/d", and stoi reads 412 and stops at the
    // newline.
    const int notesPid = std::stoi(text.substr(cut + 1));
    // Signal 0 delivers nothing and only asks whether the pid exists. The loop goes on while
    // either the folder or Notes remains, for at most 500 rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && (std::filesystem::exists(folder) || ::kill(notesPid, 0) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(notesPid, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
