#include <sys/stat.h>
#include <unistd.h>


#include "FoundationTest.h"

using objc::send;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefs = "/var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist";

id dictionaryAt(const char* path) {
    return send<id>(objc::cls("NSDictionary"), "dictionaryWithContentsOfFile:", str(path));
}
bool writeAt(id dictionary, const char* path) {
    return send<bool>(dictionary, "writeToFile:atomically:", str(path), true);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

id sampleSettings() {
    id d = ns::dictionary();
    ns::set(d, "enabled", ns::number(true));
    ns::set(d, "hapticFeedbackStrength", ns::number(std::int64_t{2}));
    ns::set(d, "offset", ns::number(std::int64_t{-5}));
    ns::set(d, "ratio", ns::number(0.75));
    ns::set(d, "blacklistedApps", ns::array({str("com.spotify.client"), str("ph.telegra.Telegraph")}));
    id nested = ns::dictionary();
    ns::set(nested, "name", str("caf\xC3\xA9 <&>"));
    ns::set(d, "nested", nested);
    return d;
}

std::string xmlOf(id object) { return plistBytes(object, false); }
std::string binaryOf(id object) { return plistBytes(object, true); }

TEST_F(FoundationTest, PropertyListsRoundTripThroughXmlKeepingKindsAndOrder) {
    expectNoLeaks([&] {
        id written = sampleSettings();
        EXPECT_FALSE(writeAt(written, kPrefs));  // the folder does not exist yet
        fs::create_directories(device.host(kPrefs).parent_path());
        ASSERT_TRUE(writeAt(written, kPrefs));
        EXPECT_EQ(device.read(kPrefs).rfind("<?xml", 0), 0u);

        id read = dictionaryAt(kPrefs);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(send<bool>(read, "isEqual:", written));
        EXPECT_EQ(ns::describe(read), ns::describe(written));  // same keys in the same order
        EXPECT_EQ(ns::get(read, "enabled"), ns::number(true));  // booleans stay booleans
        EXPECT_EQ(objc::storage<NSNumber>(ns::get(read, "offset"))->kind, NSNumber::Kind::Integer);
        EXPECT_EQ(ns::integerValue(ns::get(read, "offset")), -5);
        EXPECT_EQ(ns::text(ns::get(ns::get(read, "nested"), "name")), "caf\xC3\xA9 <&>");
        EXPECT_EQ(namesIn(device.host(kPrefs).parent_path()), std::vector<std::string>{"com.mavrello.wendlow.plist"});
    });
}

TEST_F(FoundationTest, BinaryPropertyListsAreRead) {
    device.write("/Applications/Maps.app/Info.plist", binaryOf(sampleSettings()));
    id read = dictionaryAt("/Applications/Maps.app/Info.plist");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(send<bool>(read, "isEqual:", sampleSettings()));
    id mutableRead = send<id>(objc::cls("NSMutableDictionary"), "dictionaryWithContentsOfFile:",
                              str("/Applications/Maps.app/Info.plist"));
    send(mutableRead, "setObject:forKey:", str("added"), str("key"));
    EXPECT_EQ(ns::count(mutableRead), ns::count(read) + 1);
}

TEST_F(FoundationTest, BadPropertyListsReadAsNilWithoutTouchingTheFile) {
    std::string xml = xmlOf(sampleSettings());
    std::string binary = binaryOf(sampleSettings());
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nothing: no file at all
    } cases[] = {
        {"empty", std::string()},
        {"truncated XML", xml.substr(0, xml.size() / 2)},
        {"truncated binary", binary.substr(0, binary.size() / 2)},
        {"garbage", std::string("\x01\x02 this is not a plist \xff", 24)},
        {"root is an array", xmlOf(ns::array({str("a")}))},
        {"root is a string", xmlOf(str("just text"))},
        {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objc::AutoreleasePool pool;
        const char* path = "/var/mobile/Library/Preferences/bad.plist";
        fs::remove(device.host(path));
        struct stat before {};
        if (c.contents) {
            device.write(path, *c.contents);
            ::stat(device.host(path).c_str(), &before);
        }
        std::size_t logLines = ns::readSystemLog().size();
        std::int64_t live = objc_liveObjectCount();
        {
            objc::AutoreleasePool inner;
            EXPECT_EQ(dictionaryAt(path), nullptr);
            id refused = send<id>(send<id>(objc::cls("NSMutableDictionary"), "alloc"), "initWithContentsOfFile:", str(path));
            EXPECT_EQ(refused, nullptr);
        }
        EXPECT_EQ(objc_liveObjectCount(), live);  // nothing kept, the refused alloc released
        auto log = ns::readSystemLog();
        ASSERT_GT(log.size(), logLines);
        EXPECT_NE(log.back().find("bad.plist"), std::string::npos) << log.back();
        if (c.contents) {
            struct stat after {};
            ::stat(device.host(path).c_str(), &after);
            EXPECT_EQ(device.read(path), *c.contents);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(after.st_ino, before.st_ino);
        } else {
            EXPECT_FALSE(fs::exists(device.host(path)));
        }
    }
    std::string error;
    EXPECT_EQ(ns::readPropertyList("/var/mobile/Library/Preferences/bad.plist", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(FoundationTest, FailedWritesLeaveTheOldFileAndNoTemporaryFiles) {
    const char* path = "/var/mobile/Library/Preferences/kept.plist";
    fs::path folder = device.host(path).parent_path();
    device.write(path, xmlOf(sampleSettings()));
    std::string original = device.read(path);

    id withObject = ns::dictionary();
    ns::set(withObject, "view", objc_autorelease(send<id>(objc::cls("NSObject"), "new")));
    id numberKey = ns::dictionary();
    send(numberKey, "setObject:forKey:", str("v"), ns::number(1));
    id selfHolding = ns::mutableArray();
    send(selfHolding, "addObject:", selfHolding);
    id cyclic = ns::dictionary();
    ns::set(cyclic, "loop", selfHolding);

    for (id bad : {withObject, numberKey, cyclic}) {
        EXPECT_FALSE(writeAt(bad, path));
        EXPECT_EQ(device.read(path), original);
    }
    send(selfHolding, "removeAllObjects");  // break the cycle

    if (::geteuid() != 0) {  // a folder without write permission stops everyone but root
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(writeAt(sampleSettings(), path));
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(device.read(path), original);
    }
    EXPECT_FALSE(writeAt(sampleSettings(), "/var/mobile/Library/Missing/kept.plist"));
    EXPECT_FALSE(fs::exists(device.host("/var/mobile/Library/Missing")));

    id replacement = ns::dictionary();
    ns::set(replacement, "only", ns::number(true));
    EXPECT_TRUE(writeAt(replacement, path));
    EXPECT_TRUE(send<bool>(dictionaryAt(path), "isEqual:", replacement));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"kept.plist"});
}

}  // namespace
