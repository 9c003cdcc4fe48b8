#include <unistd.h>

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
