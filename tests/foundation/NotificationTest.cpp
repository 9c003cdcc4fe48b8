#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "FoundationTest.h"

namespace fs = std::filesystem;

namespace {

struct Received {
    std::vector<std::string> names;
};

void record(CFNotificationCenterRef, void* observer, CFStringRef name, const void*, CFDictionaryRef) {
    static_cast<Received*>(observer)->names.push_back(ns::text(name));
}

// A child process that observes `name` and ends with 0 once exactly that one
// notification came (2 if none came). Returns its pid once it is listening.
int startReceiver(const std::string& name) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    int child = forkChild([&] {
        ::close(ready[0]);
        Received received;
        CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), &received, record,
                                        ns::string(name), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) return 3;
        bool got = ns::RunLoop::main().runUntil([&] { return !received.names.empty(); }, std::chrono::seconds(30));
        return got && received.names == std::vector<std::string>{name} ? 0 : 2;
    });
    ::close(ready[1]);
    char byte = 0;
    bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return listening ? child : -1;
}

TEST_F(FoundationTest, NotificationsArriveOnALaterRunLoopTurnWithinTheProcess) {
    CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
    Received reload, other;
    CFNotificationCenterAddObserver(center, &reload, record, str("com.mavrello.wendlow/ReloadPrefs"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterAddObserver(center, &other, record, str("com.test/Other"), nullptr,
                                    CFNotificationSuspensionBehaviorCoalesce);
    for (bool immediately : {false, true}) {  // the rule is the same either way
        reload.names.clear();
        CFNotificationCenterPostNotification(center, str("com.mavrello.wendlow/ReloadPrefs"), nullptr, nullptr, immediately);
        EXPECT_TRUE(reload.names.empty());  // never inside the post call
        ns::RunLoop::main().runOnce(std::chrono::milliseconds(0));
        EXPECT_EQ(reload.names, std::vector<std::string>{"com.mavrello.wendlow/ReloadPrefs"});
    }
    EXPECT_TRUE(other.names.empty());

    CFNotificationCenterRemoveObserver(center, &reload, str("com.mavrello.wendlow/ReloadPrefs"), nullptr);
    CFNotificationCenterPostNotification(center, str("com.mavrello.wendlow/ReloadPrefs"), nullptr, nullptr, true);
    CFNotificationCenterPostNotification(center, str(std::string(5000, 'x').c_str()), nullptr, nullptr, true);
    EXPECT_NE(ns::readSystemLog().back().find("refused a name"), std::string::npos);
    ns::RunLoop::main().runOnce(std::chrono::milliseconds(0));
    EXPECT_EQ(reload.names.size(), 1u);
    CFNotificationCenterRemoveEveryObserver(center, &other);
}

TEST_F(FoundationTest, NotificationsReachOtherProcessesOfTheDevice) {
    // Socket addresses hold about 100 bytes: a deep device folder must work as well.
    fs::path deep = device.root() / std::string(150, 'd');
    fs::create_directories(deep);
    for (const fs::path& root : {device.root(), deep}) {
        SCOPED_TRACE(root.string());
        device::setRoot(root);
        int child = startReceiver("com.mavrello.wendlow/ReloadPrefs");
        ASSERT_GT(child, 0);
        fs::path folder = root / "var/run/notify";
        EXPECT_TRUE(fs::exists(folder / std::to_string(child)));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

        // A socket left by a process that is gone is cleaned up by the next post.
        std::ofstream(folder / "999999999") << "";
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                             str("com.mavrello.wendlow/ReloadPrefs"), nullptr, nullptr, true);
        EXPECT_EQ(waitForChild(child), 0);
        EXPECT_FALSE(fs::exists(folder / "999999999"));
    }
}

// What a process that ended without cleaning up left under this process's
// pid (its socket, names queued for it) is replaced, and the folder that a
// looser mode was given is made private again.
TEST_F(FoundationTest, AReceiverTakesThePlaceOfAnEarlierProcessWithItsPid) {
    const fs::path folder = device.root() / "var/run/notify";
    fs::create_directories(folder);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int child = forkChild([&] {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        const std::string own = (folder / std::to_string(::getpid())).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", own.c_str());
        int left = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        if (::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
        ::close(left);  // its file stays, as after a process that was killed
        std::ofstream(own + ".pending") << "com.test/Stale\n";
        Received received;
        for (const char* name : {"com.test/Fresh", "com.test/Stale"}) {
            CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), &received, record, str(name),
                                            nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
        }
        if ((fs::status(folder).permissions() & fs::perms::all) != fs::perms::owner_all) return 4;
        if (fs::exists(own + ".pending")) return 5;
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) return 6;
        bool got = ns::RunLoop::main().runUntil([&] { return !received.names.empty(); }, std::chrono::seconds(30));
        return got && received.names == std::vector<std::string>{"com.test/Fresh"} ? 0 : 2;
    });
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), str("com.test/Fresh"),
                                             nullptr, nullptr, true);
    }
    EXPECT_EQ(waitForChild(child), 0);
}

// A poster keeps its list of receivers between posts: one that starts
// listening after an earlier post, or in place of one that ended, is reached
// by the next post all the same.
TEST_F(FoundationTest, ReceiversThatComeAndGoBetweenPostsAreReached) {
    CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The previous round's receiver has ended; this post goes to nobody.
        CFNotificationCenterPostNotification(center, str("com.test/Early"), nullptr, nullptr, true);
        int child = startReceiver("com.test/Late");
        ASSERT_GT(child, 0);
        CFNotificationCenterPostNotification(center, str("com.test/Late"), nullptr, nullptr, true);
        EXPECT_EQ(waitForChild(child), 0);
    }
}

// The notify folder removed and made again (by the next receiver) is the one
// a poster watches from then on: receivers that come later are reached too.
TEST_F(FoundationTest, ANotifyFolderMadeAgainIsWatchedAgain) {
    CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) fs::remove_all(device.root() / "var/run/notify");
        int child = startReceiver("com.test/Late");
        ASSERT_GT(child, 0);
        CFNotificationCenterPostNotification(center, str("com.test/Late"), nullptr, nullptr, true);
        EXPECT_EQ(waitForChild(child), 0);
    }
}

// A post that lists the receivers again keeps its connections to the ones
// still there, and closes nothing else of the process's.
TEST_F(FoundationTest, ListingTheReceiversAgainClosesNoOtherDescriptor) {
    const int poster = forkChild([] {
        // Descriptor 0 held by this process: the lowest a stray close could hit.
        int held[2];
        if (::pipe(held) != 0 || ::dup2(held[0], 0) != 0) return 3;
        struct stat before {};
        ::fstat(0, &before);
        CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
        const int first = startReceiver("com.test/Last");
        CFNotificationCenterPostNotification(center, str("com.test/First"), nullptr, nullptr, true);  // connects
        const int second = startReceiver("com.test/Last");
        // Lists the folder again, keeping the connection to the first.
        CFNotificationCenterPostNotification(center, str("com.test/Last"), nullptr, nullptr, true);
        struct stat after {};
        const bool kept = ::fstat(0, &after) == 0 && after.st_ino == before.st_ino;
        const bool reached = waitForChild(first) == 0 && waitForChild(second) == 0;
        return !kept ? 4 : !reached ? 5 : 0;
    });
    EXPECT_EQ(waitForChild(poster), 0);
}

// A poster sends on sockets connected to its receivers. When the socket
// behind a name it reached before is a new one (a process that took the pid
// of one that ended), the next post still reaches it, and leaves it in place.
TEST_F(FoundationTest, AReceiverBoundWhereAnEndedOneWasIsReachedByTheNextPost) {
    CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
    int first = startReceiver("com.test/One");
    ASSERT_GT(first, 0);
    CFNotificationCenterPostNotification(center, str("com.test/One"), nullptr, nullptr, true);
    ASSERT_EQ(waitForChild(first), 0);

    const fs::path name = device.root() / "var/run/notify" / std::to_string(first);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    int second = forkChild([&] {
        ::close(ready[0]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
        ::unlink(name.c_str());
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1) return 4;
        timeval wait{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char text[64] = {};
        // The socket stays: the parent looks for it after the post, however soon this returns.
        const ssize_t n = ::recv(fd, text, sizeof text - 1, 0);
        return n > 0 && std::string(text) == "com.test/Two" ? 0 : 2;
    });
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(listening);
    CFNotificationCenterPostNotification(center, str("com.test/Two"), nullptr, nullptr, true);
    EXPECT_TRUE(fs::exists(name)) << "a live receiver's socket was taken for a gone one";
    EXPECT_EQ(waitForChild(second), 0);
    fs::remove(name);
}

TEST_F(FoundationTest, ABurstLargerThanTheSocketQueueIsNotLost) {
    constexpr int kNames = 40;
    auto nameOf = [](int i) { return "com.test/burst-" + std::to_string(i); };
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    int child = forkChild([&] {
        Received received;
        for (int i = 0; i < kNames; ++i) {
            CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), &received, record,
                                            str(nameOf(i).c_str()), nullptr, CFNotificationSuspensionBehaviorCoalesce);
        }
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) return 3;  // not reading until all are sent
        ns::RunLoop::main().runUntil([&] { return received.names.size() >= kNames; }, std::chrono::seconds(30));
        std::sort(received.names.begin(), received.names.end());
        std::vector<std::string> expected;
        for (int i = 0; i < kNames; ++i) expected.push_back(nameOf(i));
        std::sort(expected.begin(), expected.end());
        return received.names == expected ? 0 : 2;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    for (int i = 0; i < kNames; ++i) {
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), str(nameOf(i).c_str()), nullptr,
                                             nullptr, true);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    EXPECT_EQ(waitForChild(child), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
