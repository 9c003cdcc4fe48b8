#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include "FoundationTest.h"
#include "DatedPlists.h"
#include "HostilePlists.h"
#include "domainfile/PropertyListCheck.h"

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
    // Storing what a key already holds (an equal value) and removing a key that
    // is not there leave the file alone.
    auto inode = [&] {
        struct stat st {};
        return ::stat(device.host(filePath("com.test.basic")).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto written = inode();
    domain.setObject("blacklistedApps", ns::array({str("com.spotify.client")}));
    domain.remove("never-stored");
    EXPECT_EQ(inode(), written);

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

// A file keeps its keys in the order they were first stored: a changed key
// stays where it was, a new one comes last, a removed one leaves the others
// in their order. Each step is checked in the file and in the contents.
TEST_F(FoundationTest, WritesKeepTheOrderOfTheKeys) {
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.order");
    auto keysOf = [](id dictionary) {
        std::vector<std::string> keys;
        for (auto [key, value] : ns::entries(dictionary)) keys.push_back(ns::text(key));
        return keys;
    };
    struct Step {
        const char* key;
        id value;  // nil removes
        std::vector<std::string> keys;
    };
    const Step steps[] = {
        {"a", ns::number(1), {"a"}},
        {"b", ns::number(2), {"a", "b"}},
        {"c", str("three"), {"a", "b", "c"}},
        {"b", ns::number(20), {"a", "b", "c"}},
        {"a", nil, {"b", "c"}},
        {"d", ns::number(true), {"b", "c", "d"}},
        {"a", ns::number(1), {"b", "c", "d", "a"}},
        {"d", nil, {"b", "c", "a"}},
    };
    for (const Step& step : steps) {
        domain.setObject(step.key, step.value);
        id stored = readFile("com.test.order");
        EXPECT_EQ(keysOf(stored), step.keys) << "after setting " << step.key;
        EXPECT_EQ(keysOf(domain.snapshot()), step.keys) << "after setting " << step.key;
        EXPECT_TRUE(send<bool>(stored, "isEqual:", domain.snapshot())) << "after setting " << step.key;
        if (step.value) {
            EXPECT_TRUE(send<bool>(ns::get(stored, step.key), "isEqual:", step.value)) << step.key;
        }
    }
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

TEST_F(FoundationTest, AWriteKeepsWhatAnotherProcessWroteSinceThisProcessLastLooked) {
    // A writer skips reading a file it wrote itself and nobody replaced since;
    // any other process's replacement in between must still be read and kept.
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.interleaved");
    for (std::int64_t round = 0; round < 3; ++round) {
        domain.setObject("mine" + std::to_string(round), ns::number(round));
        ASSERT_EQ(runForked([round] {
                      ns::PreferenceDomain::named("com.test.interleaved")
                          .setObject("theirs" + std::to_string(round), ns::number(round));
                      return 0;
                  }),
                  0);
    }
    domain.setObject("last", ns::number(true));
    id stored = readFile("com.test.interleaved");
    EXPECT_EQ(ns::count(stored), 7u);
    for (const char* key : {"mine0", "theirs0", "mine2", "theirs2", "last"}) {
        EXPECT_NE(ns::get(stored, key), nullptr) << key;
    }
    EXPECT_TRUE(send<bool>(stored, "isEqual:", domain.snapshot()));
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

// A domain read again is opened from its folder as the walk holds it. When
// the folder is swapped (moved away, a new one in its place, or a link to
// another), the next read takes the file the path names now, not the one in
// the folder held.
TEST_F(FoundationTest, AReadFollowsTheFolderThePathNamesNow) {
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.moved");
    auto writeStraight = [&](std::int64_t value) {
        id contents = ns::dictionary();
        ns::set(contents, "value", ns::number(value));
        ASSERT_TRUE(send<bool>(contents, "writeToFile:atomically:", str(filePath("com.test.moved").c_str()), true));
    };
    const fs::path folder = device.host("/var/jb/var/mobile/Library/Preferences");
    const fs::path other = device.host("/var/jb/var/mobile/Library/Other");
    fs::create_directories(folder);
    writeStraight(1);
    for (int read = 0; read < 2; ++read) EXPECT_EQ(ns::integerValue(domain.object("value")), 1);  // walked, then held

    fs::rename(folder, device.host("/var/jb/var/mobile/Library/Moved"));
    fs::create_directories(folder);
    writeStraight(2);
    EXPECT_TRUE(domain.refresh());
    EXPECT_EQ(ns::integerValue(domain.object("value")), 2);

    fs::create_directories(other);
    fs::rename(folder / "com.test.moved.plist", other / "com.test.moved.plist");
    fs::remove_all(folder);
    fs::create_directory_symlink("Other", folder);  // a link inside the device: followed
    writeStraight(3);
    EXPECT_TRUE(domain.refresh());
    EXPECT_EQ(ns::integerValue(domain.object("value")), 3);
}

// A reload after an announced change opens the file at once from the folder
// held, instead of looking at the name first. Whatever the path names now
// must come out as a plain look finds it: a folder swapped or turned into a
// link, the file itself turned into a link inside the device (followed, as
// the walk follows it), the file gone. Both ways are run through every step.
TEST_F(FoundationTest, AReloadOfAnAnnouncedChangeReadsWhatThePathNamesNow) {
    using Look = ns::PreferenceDomain::Look;
    for (Look look : {Look::file, Look::announced}) {
        SCOPED_TRACE(look == Look::file ? "looked at" : "announced");
        const std::string name = look == Look::file ? "com.test.swapped-looked" : "com.test.swapped-announced";
        ns::PreferenceDomain& domain = ns::PreferenceDomain::named(name);
        const fs::path folder = device.host("/var/jb/var/mobile/Library/Preferences");
        const fs::path other = device.host("/var/jb/var/mobile/Library/Other-" + name);
        // Written on the host, as another process would write it: nothing in
        // this process learns of the swaps from the write.
        auto writeStraight = [&](std::int64_t value) {
            id contents = ns::dictionary();
            ns::set(contents, "value", ns::number(value));
            std::string xml;
            ASSERT_TRUE(ns::propertyListToXml(contents, xml));
            fs::path file = folder / (name + ".plist");
            if (fs::is_symlink(file)) file = fs::canonical(file);
            std::ofstream(file.string() + ".new") << xml;
            fs::rename(file.string() + ".new", file);
        };
        std::uint64_t generation = domain.generation();
        // The value a reload finds, or -1 when it finds nothing new.
        auto reloaded = [&]() -> std::int64_t {
            id snapshot = domain.snapshotIfNewer(generation, look);
            if (!snapshot) return -1;
            id value = ns::get(snapshot, "value");
            return value ? ns::integerValue(value) : 0;
        };
        fs::create_directories(folder);
        writeStraight(1);
        EXPECT_EQ(reloaded(), 1);  // walked
        writeStraight(2);
        EXPECT_EQ(reloaded(), 2);  // from the folder held
        EXPECT_EQ(reloaded(), -1);

        const fs::path moved = device.host("/var/jb/var/mobile/Library/Moved-" + name);
        fs::rename(folder, moved);
        fs::create_directories(folder);
        writeStraight(3);
        EXPECT_EQ(reloaded(), 3);  // the new folder, not the one held

        fs::create_directories(other);
        fs::rename(folder / (name + ".plist"), other / (name + ".plist"));
        fs::create_symlink("../Other-" + name + "/" + name + ".plist", folder / (name + ".plist"));
        writeStraight(4);  // the file the link leads to
        EXPECT_EQ(reloaded(), 4);  // the file a link inside the device leads to
        EXPECT_TRUE(fs::is_symlink(folder / (name + ".plist")));

        fs::remove(folder / (name + ".plist"));
        writeStraight(5);
        EXPECT_EQ(reloaded(), 5);  // a file in place of the link

        // A link that leads out of the device: refused, nothing read through it.
        const fs::path outside = device.root().string() + "-outside-" + name + ".plist";
        {
            id contents = ns::dictionary();
            ns::set(contents, "value", ns::number(std::int64_t{99}));
            std::string xml;
            ASSERT_TRUE(ns::propertyListToXml(contents, xml));
            std::ofstream(outside) << xml;
        }
        fs::remove(folder / (name + ".plist"));
        fs::create_symlink(outside, folder / (name + ".plist"));
        EXPECT_EQ(reloaded(), -1);
        std::uint64_t none = 0;  // any generation but the current one: the contents as they stand
        EXPECT_EQ(ns::integerValue(ns::get(domain.snapshotIfNewer(none, look), "value")), 5);
        fs::remove(outside);
        fs::remove(folder / (name + ".plist"));
        EXPECT_EQ(reloaded(), 0);  // gone: an empty domain
        fs::remove_all(moved);
    }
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

namespace {

std::vector<fs::path> keptAside(const testing_support::DeviceFolder& device, const std::string& domain) {
    std::vector<fs::path> aside;
    for (auto& entry : fs::directory_iterator(device.host(filePath(domain.c_str())).parent_path()))
        if (entry.path().filename().string().starts_with(domain + ".plist.corrupt-")) aside.push_back(entry.path());
    return aside;
}

// Every process the tweak loads into reads the domain at launch: a hostile file
// must read as an empty domain (never abort, hang or exhaust the process), and
// be kept aside, byte for byte, before the first write. Each case runs in a
// child, so a reader that dies shows as this case failing.
TEST_F(FoundationTest, HostileDomainFilesReadEmptyAndAreKeptAsideWhole) {
    int n = 0;
    for (const auto& hostile : testing_support::hostilePlists()) {
        SCOPED_TRACE(hostile.name);
        const std::string domain = "com.test.hostile" + std::to_string(n++);
        device.write(filePath(domain.c_str()), hostile.bytes);
        int result = runForked([&] {
            objc::AutoreleasePool pool;
            ns::PreferenceDomain& d = ns::PreferenceDomain::named(domain);
            if (ns::count(d.snapshot()) != 0) return 2;
            if (ns::propertyListFromBytes(hostile.bytes) != nullptr) return 3;
            d.setObject("enabled", ns::number(true));
            return ns::get(readFile(domain.c_str()), "enabled") == ns::number(true) ? 0 : 4;
        });
        EXPECT_EQ(result, 0);
        auto aside = keptAside(device, domain);
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == hostile.bytes);
    }
}

// A domain holding dates and data that another program wrote survives a
// write of an unrelated key: nothing is kept aside (nothing is lost), and
// each value is in the new file to the bit, in XML as in the binary form.
TEST_F(FoundationTest, DomainsHoldingDatesAndDataAreRewrittenFaithfully) {
    struct Case {
        const char* name;
        bool binary;
        bool wholeSeconds;
    };
    for (const Case& c : {Case{"XML", false, true}, Case{"binary, whole seconds", true, true},
                          Case{"binary, fractions and far dates", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string domainName = std::string("com.test.dated.") + (c.binary ? "b" : "x") + (c.wholeSeconds ? "w" : "f");
        const std::string original = testing_support::datedDomainBytes(c.binary, c.wholeSeconds);
        device.write(filePath(domainName.c_str()), original);
        ns::PreferenceDomain& domain = ns::PreferenceDomain::named(domainName);
        id installed = ns::get(domain.snapshot(), "installed");
        ASSERT_TRUE(ns::isDate(installed));
        EXPECT_EQ(ns::timeIntervalSinceReferenceDate(installed), c.wholeSeconds ? 788918400.0 : 788918400.123456789);
        EXPECT_EQ(ns::dataBytes(ns::get(domain.snapshot(), "token")), std::string_view("\x0a\x1b\x00\xff", 4));

        domain.setObject("enabled", ns::number(true));
        EXPECT_TRUE(keptAside(device, domainName).empty());
        const std::string rewritten = device.read(filePath(domainName.c_str()));
        EXPECT_NE(rewritten, original);
        auto before = testing_support::valueBits(original), after = testing_support::valueBits(rewritten);
        EXPECT_EQ(after.size(), before.size() + 1);
        for (const auto& [key, bits] : before) EXPECT_EQ(after[key], bits) << key;
    }
}

// Many keys (near the most a domain may hold), one repeated: read in one pass.
// Key handling that is quadratic takes long here and hits the test's limit.
TEST_F(FoundationTest, DomainsWithManyKeysReadInOnePass) {
    std::string xml = "<plist version=\"1.0\"><dict>";
    const int keys = static_cast<int>(domainfile::kMaxNodes / 2) - 2;  // with the repeated one, at the limit
    for (int i = 0; i < keys; ++i) xml += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    xml += "<key>k7</key><integer>-1</integer></dict></plist>";
    device.write(filePath("com.test.wide"), xml);
    id snapshot = ns::PreferenceDomain::named("com.test.wide").snapshot();
    EXPECT_EQ(ns::count(snapshot), static_cast<std::size_t>(keys));
    EXPECT_NE(ns::get(snapshot, "k7"), nullptr);
    EXPECT_TRUE(send<bool>(ns::get(snapshot, ("k" + std::to_string(keys - 1)).c_str()), "isEqual:",
                           ns::number(std::int64_t{keys - 1})));
}

}  // namespace
