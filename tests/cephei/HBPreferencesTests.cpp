// The preference store: binding, typed reads, writes that reach the file and
// other processes, and reloads when the file or the notification says so.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Cephei/HBPreferences.h"
#include "Foundation/Foundation.h"
#include "objc/define.h"

namespace fs = std::filesystem;
using objc::send;

namespace {

class HBPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("cephei-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(root_ / "var/jb/var/mobile/Library/Preferences");
        device::setRoot(root_);
        nextDomain();
    }
    // Stores live as long as the process: every case gets a domain of its own.
    void nextDomain() { identifier_ = "com.example.test" + std::to_string(++counter_); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string devicePath() const { return "/var/jb/var/mobile/Library/Preferences/" + identifier_ + ".plist"; }
    fs::path hostPath() const { return root_ / devicePath().substr(1); }

    objc::Strong<> open() {
        return objc::adopt(send<id>(objc::alloc("HBPreferences"), "initWithIdentifier:", ns::string(identifier_)));
    }

    // Writes the domain's file behind the store's back, as another process would.
    void writeFile(std::initializer_list<std::pair<const char*, id>> entries) {
        id dictionary = ns::dictionary();
        for (auto& [key, value] : entries) ns::set(dictionary, key, value);
        ASSERT_TRUE(ns::writePropertyList(dictionary, devicePath()));
    }

    std::string fileBytes() const {
        std::ifstream in(hostPath(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path root_;
    std::string identifier_;
    static inline int counter_ = 0;
};

id key(const char* text) { return ns::string(text); }

}  // namespace

// A bound variable takes the stored value, or the default while nothing usable
// is stored; the table covers the wrong kinds a hand-edited file can hold.
TEST_F(HBPreferencesTest, RegisteredVariablesTakeStoredValueOrDefault) {
    objc::AutoreleasePool pool;
    struct Case {
        const char* name;
        id stored;  // nil: nothing stored
        bool boolDefault;
        bool expectedBool;
        NSInteger integerDefault;
        NSInteger expectedInteger;
    };
    const Case cases[] = {
        {"absent", nil, true, true, 7, 7},
        {"false", ns::number(false), true, false, 7, 0},
        {"true", ns::number(true), false, true, 7, 1},
        {"integer", ns::number(std::int64_t{2}), false, true, 7, 2},
        {"negative", ns::number(std::int64_t{-1}), false, true, 7, -1},
        {"string YES", ns::string("YES"), false, true, 7, 0},
        {"string 2", ns::string("2"), false, true, 7, 2},
        {"array", ns::array({ns::string("x")}), true, true, 7, 7},
        {"dictionary", ns::dictionary(), false, false, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextDomain();
        if (c.stored) writeFile({{"boolKey", c.stored}, {"integerKey", c.stored}});
        const std::string before = fileBytes();

        objc::Strong<> prefs = open();
        bool flag = !c.expectedBool;
        NSInteger number = -12345;
        send(prefs, "registerBool:default:forKey:", &flag, c.boolDefault, key("boolKey"));
        send(prefs, "registerInteger:default:forKey:", &number, c.integerDefault, key("integerKey"));
        EXPECT_EQ(flag, c.expectedBool);
        EXPECT_EQ(number, c.expectedInteger);
        EXPECT_EQ(send<bool>(prefs, "boolForKey:default:", key("boolKey"), c.boolDefault), c.expectedBool);
        EXPECT_EQ(send<NSInteger>(prefs, "integerForKey:default:", key("integerKey"), c.integerDefault),
                  c.expectedInteger);
        // Reading never repairs what is stored.
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(ns::describe(send<id>(prefs, "objectForKey:", key("boolKey"))), ns::describe(c.stored));
    }
}

// Writes through one object reach every variable bound in the process, through
// any object of the same identifier, and the file at once.
TEST_F(HBPreferencesTest, OwnWritesUpdateBoundVariablesAndTheFile) {
    objc::AutoreleasePool pool;
    objc::Strong<> first = open();
    objc::Strong<> second = open();
    bool flag = false;
    NSInteger strength = 0;
    send(first, "registerBool:default:forKey:", &flag, true, key("flag"));
    send(first, "registerInteger:default:forKey:", &strength, NSInteger(0), key("strength"));
    ASSERT_TRUE(flag);

    send(second, "setBool:forKey:", false, key("flag"));
    send(second, "setInteger:forKey:", NSInteger(2), key("strength"));
    EXPECT_FALSE(flag);
    EXPECT_EQ(strength, 2);

    id onDisk = ns::readPropertyList(devicePath());
    EXPECT_FALSE(ns::boolValue(ns::get(onDisk, "flag")));
    EXPECT_EQ(ns::integerValue(ns::get(onDisk, "strength")), 2);

    send(second, "setObject:forKeyedSubscript:", ns::string("1"), key("strength"));
    EXPECT_EQ(strength, 1);
    send(first, "removeObjectForKey:", key("flag"));
    EXPECT_TRUE(flag);  // back to its default
    EXPECT_EQ(send<id>(second, "objectForKeyedSubscript:", key("flag")), nil);
    EXPECT_EQ(ns::get(ns::readPropertyList(devicePath()), "flag"), nil);
    EXPECT_EQ(ns::text(send<id>(first, "identifier")), identifier_);
}

// Another process writes the file: a snapshot holds the keys written straight
// into it at once, binary plists included, and the bound variables follow. A
// read by key answers from what the store holds, as the phone's does, until a
// snapshot or the reload notification brings the file in.
TEST_F(HBPreferencesTest, ReadsSeeTheFileAfreshWhenItChanged) {
    objc::AutoreleasePool pool;
    objc::Strong<> prefs = open();
    bool flag = false;
    send(prefs, "registerBool:default:forKey:", &flag, true, key("flag"));
    EXPECT_EQ(ns::count(send<id>(prefs, "dictionaryRepresentation")), 0u);

    writeFile({{"flag", ns::number(false)}, {"com.example.app", ns::string("YES")}});
    id snapshot = send<id>(prefs, "dictionaryRepresentation");
    EXPECT_EQ(ns::text(ns::get(snapshot, "com.example.app")), "YES");
    EXPECT_FALSE(flag);

    // The same domain as a binary plist.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "flag", plist_new_bool(1));
    plist_dict_set_item(dict, "count", plist_new_uint(5));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    {
        fs::path temporary = hostPath().string() + ".tmp";
        std::ofstream(temporary, std::ios::binary).write(bytes, length);
        fs::rename(temporary, hostPath());
    }
    free(bytes);
    plist_free(dict);
    EXPECT_EQ(send<NSInteger>(prefs, "integerForKey:", key("count")), 0);
    EXPECT_EQ(ns::text(send<id>(prefs, "objectForKey:", key("com.example.app"))), "YES");
    EXPECT_FALSE(flag);

    EXPECT_EQ(ns::count(send<id>(prefs, "dictionaryRepresentation")), 2u);
    EXPECT_EQ(send<NSInteger>(prefs, "integerForKey:", key("count")), 5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(send<id>(prefs, "objectForKey:", key("com.example.app")), nil);
}

// The pane posts "<identifier>/ReloadPrefs" after its writes: the variables
// change on the run loop without anyone reading.
TEST_F(HBPreferencesTest, ReloadNotificationUpdatesBoundVariables) {
    objc::AutoreleasePool pool;
    objc::Strong<> prefs = open();
    NSInteger strength = 0;
    send(prefs, "registerInteger:default:forKey:", &strength, NSInteger(0), key("hapticFeedbackStrength"));

    writeFile({{"hapticFeedbackStrength", ns::number(std::int64_t{2})}});
    EXPECT_EQ(strength, 0);  // nobody has looked yet
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         ns::string(identifier_ + "/ReloadPrefs"), nullptr, nil, true);
    EXPECT_TRUE(ns::RunLoop::main().runUntil([&] { return strength == 2; }, std::chrono::milliseconds(5000)));
}

// Processes writing the same domain at the same moment: every write survives.
TEST_F(HBPreferencesTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kWritesEach = 25;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            ::close(gate[1]);
            char ignored;
            (void)::read(gate[0], &ignored, 1);  // all start when the parent closes the pipe
            objc::AutoreleasePool pool;
            objc::Strong<> prefs = open();
            for (int i = 0; i < kWritesEach; ++i) {
                send(prefs, "setInteger:forKey:", NSInteger(i),
                     ns::string("p" + std::to_string(p) + "-" + std::to_string(i)));
            }
            ::_exit(0);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    objc::AutoreleasePool pool;
    id onDisk = ns::readPropertyList(devicePath());
    EXPECT_EQ(ns::count(onDisk), static_cast<std::size_t>(kProcesses * kWritesEach));
}
