#include <unistd.h>

#include "FoundationTest.h"

using objc::send;
namespace fs = std::filesystem;

namespace {

std::string filePath(const char* domain) { return std::string("/var/jb/var/mobile/Library/Preferences/") + domain + ".plist"; }

id readFile(const char* domain) {
    return send<id>(objc::cls("NSDictionary"), "dictionaryWithContentsOfFile:", str(filePath(domain).c_str()));
}

TEST_F(FoundationTest, DomainsReadWithoutCreatingAndWriteThrough) {
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.basic");
    EXPECT_EQ(&domain, &ns::PreferenceDomain::named("com.test.basic"));
    EXPECT_EQ(domain.devicePath(), filePath("com.test.basic"));
    EXPECT_EQ(domain.object("enabled"), nullptr);
    EXPECT_EQ(ns::count(domain.snapshot()), 0u);
    EXPECT_FALSE(fs::exists(device.host("/var/jb")));  // reads create nothing

    std::uint64_t generation = domain.generation();
    domain.setObject("enabled", ns::number(false));
    domain.setObject("blacklistedApps", ns::array({str("com.spotify.client")}));
    EXPECT_GT(domain.generation(), generation);
    EXPECT_EQ(domain.object("enabled"), ns::number(false));
    id stored = readFile("com.test.basic");
    EXPECT_TRUE(send<bool>(stored, "isEqual:", domain.snapshot()));

    domain.remove("enabled");
    EXPECT_EQ(domain.object("enabled"), nullptr);
    EXPECT_EQ(ns::get(readFile("com.test.basic"), "enabled"), nullptr);

    id unstorable = objc_autorelease(send<id>(objc::cls("NSObject"), "new"));
    std::string before = device.read(filePath("com.test.basic"));
    domain.setObject("view", unstorable);  // refused, logged, nothing changes
    EXPECT_EQ(domain.object("view"), nullptr);
    EXPECT_EQ(device.read(filePath("com.test.basic")), before);
    EXPECT_NE(ns::readSystemLog().back().find("cannot store"), std::string::npos);
}

TEST_F(FoundationTest, ConcurrentWritersInSeveralProcessesLoseNoKey) {
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.concurrent");
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<int> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(forkChild([w] {
            ns::PreferenceDomain& mine = ns::PreferenceDomain::named("com.test.concurrent");
            for (int k = 0; k < kKeys; ++k) {
                objc::AutoreleasePool pool;
                mine.setObject("writer" + std::to_string(w) + "-key" + std::to_string(k), ns::number(std::int64_t{k}));
            }
            return 0;
        }));
    }
    for (int pid : children) EXPECT_EQ(waitForChild(pid), 0);
    id all = domain.snapshot();
    EXPECT_EQ(ns::count(all), static_cast<std::size_t>(kWriters * kKeys));
    EXPECT_EQ(ns::integerValue(domain.object("writer3-key24")), 24);
    EXPECT_EQ(ns::count(readFile("com.test.concurrent")), static_cast<std::size_t>(kWriters * kKeys));
}

TEST_F(FoundationTest, ReadersSeeWhatAnotherProcessWrote) {
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.shared");
    EXPECT_EQ(domain.object("hapticFeedbackStrength"), nullptr);
    for (std::int64_t value : {1, 2, 0}) {  // same size every time: the file's identity must still change
        std::uint64_t generation = domain.generation();
        ASSERT_EQ(runForked([value] {
                      ns::PreferenceDomain::named("com.test.shared").setObject("hapticFeedbackStrength", ns::number(value));
                      return 0;
                  }),
                  0);
        EXPECT_EQ(ns::integerValue(domain.object("hapticFeedbackStrength")), value);
        EXPECT_GT(domain.generation(), generation);
        EXPECT_FALSE(domain.refresh());  // nothing new since
    }
    // A file written straight to disk (as the tweak's seeding does) is seen too.
    id seeded = ns::dictionary();
    ns::set(seeded, "com.atebits.Tweetie2", str("YES"));
    ASSERT_TRUE(send<bool>(seeded, "writeToFile:atomically:", str(filePath("com.test.shared").c_str()), true));
    EXPECT_TRUE(send<bool>(domain.snapshot(), "isEqual:", seeded));
}

TEST_F(FoundationTest, UnreadableFilesReadEmptyAndAreKeptAsideBeforeTheFirstWrite) {
    std::string arrayRoot;
    ASSERT_TRUE(ns::propertyListToXml(ns::array({str("x")}), arrayRoot));
    struct Case {
        const char* domain;
        std::string contents;
        bool keptAside;
    } cases[] = {
        {"com.test.garbage", "\x01garbage, not a plist", true},
        {"com.test.arrayroot", arrayRoot, true},
        {"com.test.empty", "", false},  // nothing in it could be lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        std::string path = filePath(c.domain);
        device.write(path, c.contents);
        ns::PreferenceDomain& domain = ns::PreferenceDomain::named(c.domain);
        EXPECT_EQ(ns::count(domain.snapshot()), 0u);
        EXPECT_EQ(device.read(path), c.contents);  // reading changes nothing
        EXPECT_NE(ns::readSystemLog().back().find("empty domain"), std::string::npos);

        domain.setObject("enabled", ns::number(true));
        std::vector<fs::path> aside;
        for (auto& entry : fs::directory_iterator(device.host(path).parent_path())) {
            if (entry.path().filename().string().starts_with(std::string(c.domain) + ".plist.corrupt-")) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), c.keptAside ? 1u : 0u);
        if (c.keptAside) {
            std::ifstream in(aside[0], std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.contents);
        }
        id stored = readFile(c.domain);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(ns::count(stored), 1u);
        EXPECT_EQ(ns::get(stored, "enabled"), ns::number(true));
    }
}

}  // namespace
