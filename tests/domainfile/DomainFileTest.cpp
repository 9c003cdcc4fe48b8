// The property-list check and the domain-file protocol, on their own: what is
// refused, what is kept, and that nothing leaves the device folder; and the
// kept process id the protocol names its files by.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include <plist/plist.h>

#include "HostilePlists.h"
#include "domainfile/DomainFile.h"
#include "domainfile/LogFile.h"
#include "domainfile/PropertyListCheck.h"
#include "domainfile/ThisProcess.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Folders {
    fs::path base;
    fs::path device;
    fs::path outside;
    Folders() {
        std::string pattern = (fs::temp_directory_path() / "wendlow-domainfile-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        base = pattern;
        device = base / "device";
        outside = base / "outside";
        fs::create_directories(device / "prefs");
        fs::create_directories(outside);
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PropertyListCheck, RefusesEveryHostileFile) {
    for (const auto& hostile : hostilePlists()) {
        SCOPED_TRACE(hostile.name);
        std::string problem;
        EXPECT_FALSE(domainfile::checkPropertyList(hostile.bytes, &problem));
        EXPECT_FALSE(problem.empty());
    }
}

TEST(PropertyListCheck, AcceptsWhatPreferencesHoldInBothForms) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>name &amp; &#233;&#x1F600;</key><string>caf&#xE9;</string>
  <key>on</key><true/><key>n</key><integer>-3</integer><key>r</key><real>0.5</real>
  <key>when</key><date>2026-01-01T00:00:00Z</date><key>blob</key><data>AAEC</data>
  <key>empty</key><array/><!-- a comment with <tags> -->
  <key>list</key><array><dict><key>x</key><string>y</string></dict></array>
</dict></plist>)";
    std::string problem;
    EXPECT_TRUE(domainfile::checkPropertyList(xml, &problem)) << problem;

    // The same list as libplist writes it in binary, and a list nested exactly to the limit.
    plist_t root = nullptr;
    plist_from_memory(xml, static_cast<uint32_t>(std::strlen(xml)), &root);
    ASSERT_NE(root, nullptr);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    plist_free(root);
    const std::string binary(bin, length);
    plist_to_bin_free(bin);
    EXPECT_TRUE(domainfile::checkPropertyList(binary, &problem)) << problem;
    EXPECT_TRUE(domainfile::checkPropertyList(nestedArrays(domainfile::kMaxDepth), &problem)) << problem;
    EXPECT_TRUE(domainfile::checkPropertyList(nestedXml(domainfile::kMaxDepth - 1), &problem)) << problem;
    EXPECT_TRUE(domainfile::checkPropertyList(dictionaryWithUtf16Key(u"a\xD83D\xDE00z"), &problem)) << problem;
}

// Every accepted input must be one that libplist reads without harm: the check
// is only worth its name if libplist never sees what could hurt it. Run in a
// child so that an abort inside libplist shows as a failure, not a crash.
TEST(PropertyListCheck, LibplistSurvivesEverythingTheCheckLetsThrough) {
    std::vector<std::string> inputs;
    for (auto& h : hostilePlists()) inputs.push_back(h.bytes);
    inputs.push_back(nestedArrays(domainfile::kMaxDepth));
    inputs.push_back(sharedExpansion(18));
    for (const auto& bytes : inputs) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (domainfile::checkPropertyList(bytes, nullptr)) {
                plist_t root = nullptr;
                plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
                plist_free(root);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "libplist died on an accepted input";
    }
}

// Each new file is read once by every app: a read of a file of ours leaves its
// access time alone, so that it does not dirty the inode (here the access time
// is older than the change, which a relatime mount would stamp).
TEST(DomainFile, ReadingLeavesTheAccessTimeAlone) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    std::ofstream(file) << "contents";
    const timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::string bytes;
    ASSERT_EQ(domainfile::readFile(file, bytes, nullptr), domainfile::ReadResult::read);
    EXPECT_EQ(bytes, "contents");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(DomainFile, SetAsideNeverReplacesAnEarlierFileKeptAside) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    std::vector<std::string> kept;
    for (const char* contents : {"first corrupt", "second corrupt", "third corrupt"}) {
        std::ofstream(file) << contents;
        auto aside = domainfile::setAside(file, nullptr);
        ASSERT_TRUE(aside);
        kept.push_back(contentsOf(*aside));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"first corrupt", "second corrupt", "third corrupt"}));
    EXPECT_EQ(namesIn(f.device / "prefs").size(), 3u);
    EXPECT_FALSE(fs::exists(file));
}

TEST(DomainFile, LinksOutOfTheDeviceAreNeverFollowed) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    std::string problem;

    // A planted lock link: the lock is refused, nothing is made outside.
    fs::create_symlink(f.outside / "planted.lock", f.device / "prefs/com.test.plist.lock");
    EXPECT_FALSE(domainfile::Lock(f.device, file).held());
    EXPECT_FALSE(fs::exists(f.outside / "planted.lock"));

    // A domain file that is a link to a file outside is not read.
    std::ofstream(f.outside / "secret") << "outside";
    fs::create_symlink(f.outside / "secret", file);
    std::string bytes;
    EXPECT_EQ(domainfile::readFile(file, bytes, &problem), domainfile::ReadResult::failed);
    EXPECT_TRUE(bytes.empty());

    // A folder of the device that leads outside is refused before anything is made in it.
    fs::create_symlink(f.outside, f.device / "escape");
    EXPECT_FALSE(domainfile::folderInside(f.device, f.device / "escape/deeper", &problem));
    EXPECT_FALSE(domainfile::Lock(f.device, f.device / "escape/deeper/com.test.plist").held());
    EXPECT_FALSE(fs::exists(f.outside / "deeper"));
    EXPECT_TRUE(domainfile::folderInside(f.device, f.device / "prefs/new", &problem)) << problem;
    EXPECT_EQ(contentsOf(f.outside / "secret"), "outside");
}

// A folder that is there already is opened at once and checked where it
// leads: one reached through a link in the middle of its path is refused as
// surely as one still to be made, for a domain's lock and for the log alike.
TEST(DomainFile, AFolderThatIsThereThroughALinkOutIsRefused) {
    Folders f;
    fs::create_directories(f.outside / "there");
    fs::create_symlink(f.outside, f.device / "escape");
    EXPECT_FALSE(domainfile::Lock(f.device, f.device / "escape/there/com.test.plist").held());
    EXPECT_FALSE(domainfile::appendLogLine(f.device / "escape/there/syslog", "line\n", &f.device));
    EXPECT_TRUE(namesIn(f.outside / "there").empty());
    // The same folder inside the device is opened and used.
    fs::create_directories(f.device / "there");
    EXPECT_TRUE(domainfile::Lock(f.device, f.device / "there/com.test.plist").held());
    EXPECT_TRUE(domainfile::appendLogLine(f.device / "there/syslog", "line\n", &f.device));
    EXPECT_EQ(contentsOf(f.device / "there/syslog"), "line\n");
}

// A writer keeps its folder open between writes; a folder that is swapped for
// a link, or removed and made again, must be checked and opened afresh, never
// written through the descriptor of the folder that was there before.
TEST(DomainFile, AFolderReplacedBetweenWritesIsCheckedAgain) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    auto write = [&](const char* bytes) {
        domainfile::Lock lock(f.device, file);
        return lock.held() && domainfile::replace(file, bytes, nullptr);
    };
    ASSERT_TRUE(write("first"));
    fs::rename(f.device / "prefs", f.device / "was-prefs");
    fs::create_symlink(f.outside, f.device / "prefs");
    EXPECT_FALSE(domainfile::Lock(f.device, file).held());
    EXPECT_TRUE(namesIn(f.outside).empty());

    fs::remove(f.device / "prefs");
    fs::create_directories(f.device / "prefs");
    ASSERT_TRUE(write("second"));
    EXPECT_EQ(contentsOf(file), "second");
    EXPECT_EQ(contentsOf(f.device / "was-prefs/com.test.plist"), "first");
}

// The lock file stays open in the process between locks, so the one open
// file is shared: a lock held here must still keep out another thread of the
// process and a child forked while it is held, until it is given up.
TEST(DomainFile, AHeldLockKeepsOutOtherThreadsAndChildren) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    { domainfile::Lock warm(f.device, file); }  // the lock file is open in the process from now on
    int took[2];
    ASSERT_EQ(::pipe(took), 0);
    // Whether the other side says it took the lock within the time given.
    auto tookWithin = [&](int ms) {
        pollfd p{took[0], POLLIN, 0};
        char byte;
        return ::poll(&p, 1, ms) == 1 && ::read(took[0], &byte, 1) == 1;
    };
    auto takeAndSay = [&] {
        domainfile::Lock lock(f.device, file);
        const char byte = lock.held() ? 1 : 0;
        return ::write(took[1], &byte, 1) == 1;
    };
    for (const bool inChild : {false, true}) {
        SCOPED_TRACE(inChild ? "a child process" : "another thread");
        std::thread other;
        pid_t child = -1;
        {
            domainfile::Lock held(f.device, file);
            ASSERT_TRUE(held.held());
            if (inChild) {
                child = ::fork();
                if (child == 0) ::_exit(takeAndSay() ? 0 : 1);
            } else {
                other = std::thread(takeAndSay);
            }
            EXPECT_FALSE(tookWithin(300)) << "taken while held";
        }
        const bool taken = tookWithin(10000);
        EXPECT_TRUE(taken) << "not taken once given up";
        if (other.joinable()) other.join();
        if (child > 0) {
            if (!taken) ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    ::close(took[0]);
    ::close(took[1]);
}

TEST(DomainFile, TemporariesOfDeadWritersAreRemovedOnTheNextWrite) {
    Folders f;
    const fs::path file = f.device / "prefs/com.test.plist";
    // A writer that ended: its pid is free once it is collected.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead), live = std::to_string(::getppid());
    for (const std::string& name : {".com.test.plist.tmp-" + d + "-0-17", "com.test.plist.tmp-" + d,
                                    ".com.test.plist.tmp-" + live + "-3-9", ".other.plist.tmp-" + d + "-0-1"})
        std::ofstream(f.device / "prefs" / name) << "partial";
    ASSERT_TRUE(domainfile::replace(file, "whole", nullptr));
    EXPECT_EQ(contentsOf(file), "whole");
    EXPECT_EQ(namesIn(f.device / "prefs"),
              (std::vector<std::string>{".com.test.plist.tmp-" + live + "-3-9", ".other.plist.tmp-" + d + "-0-1",
                                        "com.test.plist"}));

    // A folder whose listing takes more than one read: every stale one is found, on every write.
    for (int i = 0; i < 600; ++i)
        std::ofstream(f.device / "prefs" / ("other-domain-" + std::to_string(i) + std::string(60, 'x')));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> stale;  // many, so that some come late in the listing
        for (int i = 0; i < 40; ++i)
            stale.push_back(".com.test.plist.tmp-" + d + "-" + std::to_string(round) + "-" + std::to_string(i));
        for (const std::string& name : stale) std::ofstream(f.device / "prefs" / name) << "partial";
        ASSERT_TRUE(domainfile::replace(file, "again", nullptr));
        for (const std::string& name : stale) EXPECT_FALSE(fs::exists(f.device / "prefs" / name)) << name;
    }
}

}  // namespace

namespace {

// The log stays open between lines; a log folder swapped for a link to the
// outside is refused, and the file that was there keeps only its own lines.
TEST(LogFile, AFolderSwappedForALinkIsNotWrittenThrough) {
    Folders f;
    const fs::path log = f.device / "log/syslog";
    ASSERT_TRUE(domainfile::appendLogLine(log, "one\n", &f.device));
    fs::rename(f.device / "log", f.device / "was-log");
    fs::create_symlink(f.outside, f.device / "log");
    EXPECT_FALSE(domainfile::appendLogLine(log, "two\n", &f.device));
    EXPECT_TRUE(namesIn(f.outside).empty());
    EXPECT_EQ(contentsOf(f.device / "was-log/syslog"), "one\n");
}

// Writers in several processes log through rotations: every file stays within
// its bound, only a few old files are kept, and the lines kept are exactly the
// last ones written, numbered as the device's lines were since its first.
TEST(LogFile, RotatesWithinItsBoundAndNumbersLinesAcrossRotations) {
    Folders f;
    const fs::path log = f.device / "syslog";
    const int writers = 4, linesEach = 8000;  // about 5.5 MB in all: several rotations
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < linesEach; ++i) {
                std::string line = "writer " + std::to_string(w) + " line " + std::to_string(i) + " ";
                line.append(150, 'x');
                line += '\n';
                if (!domainfile::appendLogLine(log, line)) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int files = 0;
    for (auto& e : fs::directory_iterator(f.device)) {
        const std::string name = e.path().filename().string();
        const bool rotated = name.starts_with("syslog.") && name.size() == 8 && std::isdigit(name[7]);
        if (name != "syslog" && !rotated) continue;
        ++files;
        EXPECT_LE(fs::file_size(e.path()), domainfile::kMaxLogFileBytes) << name;
    }
    EXPECT_EQ(files, domainfile::kKeptLogFiles + 1);

    domainfile::LogLines kept = domainfile::readLogLines(log);
    ASSERT_FALSE(kept.lines.empty());
    EXPECT_EQ(kept.first + kept.lines.size() - 1, static_cast<std::uint64_t>(writers * linesEach)) << "no line lost";
    EXPECT_GT(kept.first, 1u);
    // Each writer's kept lines are its last ones, in order, with no gap.
    std::vector<int> next(writers, -1);
    for (const auto& line : kept.lines) {
        int w = 0, i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &w, &i), 2) << line;
        if (next[w] >= 0) {
            EXPECT_EQ(i, next[w]) << line;
        }
        next[w] = i + 1;
    }
    // A writer that finished long before the others may have had every line
    // rotated away; one whose lines are kept has its last line among them.
    for (int w = 0; w < writers; ++w) {
        if (next[w] >= 0) {
            EXPECT_EQ(next[w], linesEach) << "writer " << w;
        }
    }
    int lastWriter = 0, lastLine = 0;
    ASSERT_EQ(std::sscanf(kept.lines.back().c_str(), "writer %d line %d", &lastWriter, &lastLine), 2);
    EXPECT_EQ(lastLine, linesEach - 1) << "the log ends with a writer's last line";
}

}  // namespace

TEST(ThisProcess, IsTheProcessAskingAlsoInTheChildrenOfForks) {
    ASSERT_EQ(domainfile::thisProcess(), ::getpid());  // kept from here on
    for (int generation = 0; generation < 2; ++generation) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A grandchild too: the id is taken anew at every fork.
            const pid_t grandchild = ::fork();
            if (grandchild == 0) ::_exit(domainfile::thisProcess() == ::getpid() ? 0 : 1);
            int status = 0;
            const bool ok = grandchild > 0 && ::waitpid(grandchild, &status, 0) == grandchild && WIFEXITED(status) &&
                            WEXITSTATUS(status) == 0;
            ::_exit(ok && domainfile::thisProcess() == ::getpid() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(domainfile::thisProcess(), ::getpid());
}

// A log line's time, in UTC to the millisecond, read back: within the span of
// the call, and again after the clock passed into the next second (the part
// to the second is spelled once a second, so a stale one would show here).
TEST(LogFile, TimestampsSpellTheTimeOfTheCallAcrossSeconds) {
    using namespace std::chrono;
    auto check = [] {
        const auto before = floor<milliseconds>(system_clock::now());
        const std::string stamp = domainfile::logTimestamp();
        const auto after = system_clock::now();
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        char zone = 0;
        ASSERT_EQ(stamp.size(), 24u) << stamp;
        ASSERT_EQ(std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute,
                              &second, &millisecond, &zone),
                  8)
            << stamp;
        EXPECT_EQ(zone, 'Z');
        const auto read = sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
                          seconds{second} + milliseconds{millisecond};
        EXPECT_GE(read, before) << stamp;
        EXPECT_LE(read, after) << stamp;
    };
    check();
    std::this_thread::sleep_until(ceil<seconds>(system_clock::now()) + milliseconds{5});
    check();
}
