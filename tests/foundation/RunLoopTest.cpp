#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "FoundationTest.h"

namespace {

TEST(RunLoop, PostedWorkRunsInOrderAndWorkPostedDuringATurnWaitsForTheNext) {
    ns::RunLoop& loop = ns::RunLoop::main();
    std::vector<int> ran;
    loop.post([&] {
        ran.push_back(1);
        loop.post([&] { ran.push_back(3); });
    });
    loop.post([&] { ran.push_back(2); });
    EXPECT_TRUE(loop.runOnce(std::chrono::milliseconds(0)));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(loop.runOnce(std::chrono::milliseconds(0)));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.runOnce(std::chrono::milliseconds(0)));
}

// A turn allowed to wait for ever ends as soon as there is work: the loop's
// own thread posts without a wake-up (its next turn does not wait), another
// thread's post wakes the turn that is waiting. Either going wrong hangs here.
TEST(RunLoop, PostedWorkEndsATurnThatWouldWaitForEver) {
    ns::RunLoop& loop = ns::RunLoop::main();
    const auto forever = std::chrono::milliseconds::max();
    bool own = false;
    loop.post([&] { own = true; });
    EXPECT_TRUE(loop.runOnce(forever));
    EXPECT_TRUE(own);
    std::atomic<bool> other{false};
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely after the turn began waiting
        loop.post([&] { other = true; });
    });
    while (!other) loop.runOnce(forever);
    poster.join();
}

TEST(RunLoop, ReadableDescriptorsCallBackUntilRemoved) {
    ns::RunLoop& loop = ns::RunLoop::main();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    int token = loop.addReadable(fds[0], [&] {
        char buffer[16];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    });
    ASSERT_EQ(::write(fds[1], "ping", 4), 4);
    EXPECT_TRUE(loop.runUntil([&] { return got == "ping"; }, std::chrono::seconds(30)));
    loop.remove(token);
    ASSERT_EQ(::write(fds[1], "more", 4), 4);
    EXPECT_FALSE(loop.runOnce(std::chrono::milliseconds(0)));
    EXPECT_EQ(got, "ping");
    ::close(fds[0]);
    ::close(fds[1]);
}

// A callback that waits on the loop (as a request that waits for a value
// does) runs turns inside the turn that called it, with descriptors of their
// own. The outer turn must go on with the list it polled: no callback is
// called for readiness it did not see, nor for one the inner turns consumed.
TEST(RunLoop, ATurnNestedInACallbackLeavesTheOuterTurnItsOwnList) {
    ns::RunLoop& loop = ns::RunLoop::main();
    int a[2], b[2], c[2];
    for (int* p : {a, b, c}) ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
    int spurious = 0;
    std::vector<std::string> order;
    auto served = [&](int fd, const char* name) {
        char buffer[16];
        if (::read(fd, buffer, sizeof buffer) > 0) order.push_back(name);
        else ++spurious;  // called with nothing to read
    };
    int bToken = 0, cToken = 0;
    int aToken = loop.addReadable(a[0], [&] {
        served(a[0], "a");
        // The inner turns poll another list: b is gone, c is new and ready.
        loop.remove(bToken);
        cToken = loop.addReadable(c[0], [&] { served(c[0], "c"); });
        ASSERT_EQ(::write(c[1], "x", 1), 1);
        EXPECT_TRUE(loop.runUntil([&] { return order.size() >= 2; }, std::chrono::seconds(30)));
    });
    bToken = loop.addReadable(b[0], [&] { served(b[0], "b"); });
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    loop.runOnce(std::chrono::milliseconds(0));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(spurious, 0);
    for (int token : {aToken, cToken}) loop.remove(token);
    for (int* p : {a, b, c}) {
        ::close(p[0]);
        ::close(p[1]);
    }
}

TEST(RunLoop, EachTurnDrainsItsOwnPool) {
    ns::RunLoop& loop = ns::RunLoop::main();
    { objc::AutoreleasePool warm; ns::string("warm"); }
    std::int64_t before = objc_liveObjectCount();
    std::int64_t during = 0;
    loop.post([&] {
        ns::string("made during the turn");
        ns::array({ns::string("a")});
        during = objc_liveObjectCount();
    });
    loop.runOnce(std::chrono::milliseconds(0));
    EXPECT_EQ(during, before + 3);
    EXPECT_EQ(objc_liveObjectCount(), before);
}

TEST(RunLoop, AForkedChildStartsWithAnEmptyLoop) {
    ns::RunLoop& loop = ns::RunLoop::main();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    bool ran = false;
    loop.post([&] { ran = true; });
    int token = loop.addReadable(fds[0], [] {});
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // Neither the parent's posted work nor its descriptors belong to the child.
    EXPECT_EQ(runForked([&] { return loop.runOnce(std::chrono::milliseconds(0)) || ran ? 1 : 0; }), 0);
    loop.remove(token);
    EXPECT_TRUE(loop.runOnce(std::chrono::milliseconds(0)));
    EXPECT_TRUE(ran);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
