// wendlow-sim as its users run it: the program itself, its output, its exit
// status, on a device kept between commands.
#include <gtest/gtest.h>

#ifdef WENDLOW_HAVE_DEVICE
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "DatedPlists.h"
#include "HostilePlists.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Used as a path by posix_spawn and execl, neither of which searches PATH, so the tests run the
// program of this build and not an installed one.
const std::string kSim = std::string(WENDLOW_BUILD_DIR) + "/bin/wendlow-sim";

// A file that does not exist reads as empty text, so the waiting loops below can poll for files
// before anything has made them.
std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of wendlow-sim in the background, its output in files of its own.
class Program {
public:
    // The counter gives each run its own files, run1.out, run1.err and so on, so that programs
    // running side by side do not mix their output. Output goes to files and not pipes, so a
    // program cannot block on a full pipe while the test is not reading.
    Program(const fs::path& scratch, const std::vector<std::string>& args, const std::string& input = {}) {
        static int count = 0;
        const std::string base = (scratch / ("run" + std::to_string(++count))).string();
        out_ = base + ".out";
        err_ = base + ".err";
        std::string in = base + ".in";
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Compared by content, so kKeepOpen is a reserved input; its leading control byte keeps it
        // apart from text a test would type.
        if (input == kKeepOpen) {
            // Standard input stays open until close(): the program waits for lines.
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
            // Both pipe ends close on exec, and the duplicate at descriptor 0 does not. If the
            // child kept a copy of the write end, it would not see the end of its input after
            // closeInput().
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
            stdin_ = pipeFds[1];
        } else {
            // The unnamed stream is closed at the end of this statement, so the input is complete
            // on disk before the program starts.
            std::ofstream(in) << input;
            posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Colour is switched off before all else, since escape sequences would break up the texts
        // that the tests search for.
        std::vector<std::string> all{kSim, "--no-color"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers go into the strings of `all`, which must not grow or change until the
        // program has been spawned.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, kSim.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copy of the read end by now; the parent keeps only the write end,
        // in stdin_.
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    }
    // Input is closed before waiting: a shell still reading lines ends at the end of its input,
    // and waiting first would block for good. After an explicit wait() pid_ is 0 and nothing is
    // left to reap.
    ~Program() {
        closeInput();
        if (pid_ > 0) wait();
    }

    static constexpr const char* kKeepOpen = "\x01keep-open";

    // Returns the exit status, or 128 plus the signal number for a program that a signal killed,
    // as shells do: SIGKILL, 9, gives 137. A wait cut short by a signal is taken up again. Call it
    // once, since it clears pid_.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // For use before wait(): with pid_ at 0, kill would address the test's own process group.
    void signal(int number) { ::kill(pid_, number); }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }
    // Blocks until standard output (or error, or `file`) holds `text`; false
    // when the program ends without it.
    bool waitFor(const std::string& text, bool inErr = false, const fs::path& file = {}) {
        // Reads the file afresh at each look, since the program goes on writing to it.
        auto holds = [&] {
            return (file.empty() ? (inErr ? err() : out()) : slurp(file)).find(text) != std::string::npos;
        };
        for (;;) {
            if (holds()) return true;
            // Zeroed because waitid also returns 0 when the program is still running; si_pid then
            // stays 0, and that tells the two cases apart.
            siginfo_t info{};
            // WNOWAIT leaves the ended program for wait() to reap. The last look is needed because
            // the text may have been written between the check above and the end of the program.
            if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) return holds();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    std::string out_, err_;
};

struct Ran {
    int status;
    std::string out, err;
    // Parses without throwing: output that is not JSON gives a discarded value, which a test can
    // check with is_discarded().
    Json json() const { return Json::parse(out, nullptr, false); }
};

// A device kept in a folder for the whole suite, as a user keeps ~/phone.
class KeptDevice : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "wendlow-sim-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        scratch_ = pattern;
        // Only named here, not made, so the first command of the suite meets a device folder that
        // does not exist yet.
        folder_ = scratch_ / "phone";
    }
    static void TearDownTestSuite() {
        // The device's processes outlive the command that started them, so they are ended before
        // their folder is removed.
        Program(scratch_, {"--device", folder_.string(), "shutdown"}).wait();
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    // Runs to the end before reading, so both output files are complete. Without --device among
    // the arguments this is not the kept device.
    static Ran sim(std::vector<std::string> args, const std::string& input = {}) {
        Program program(scratch_, args, input);
        int status = program.wait();
        return {status, program.out(), program.err()};
    }
    // The same, on the kept device.
    static Ran onDevice(std::vector<std::string> args, const std::string& input = {}) {
        // Placed before the command, where it stays an option of wendlow-sim whatever arguments
        // the command takes after it.
        args.insert(args.begin(), {"--device", folder_.string()});
        return sim(args, input);
    }
    // Writes a scratch file and returns its path; the same name again overwrites it. The file is
    // closed on return, so a command can read it straight away.
    static fs::path scenario(const std::string& name, const std::string& text) {
        fs::path file = scratch_ / name;
        std::ofstream(file) << text;
        return file;
    }
    // Asks ps, so it sees what a user would see. 0 means that no process has this name.
    static int pidOf(const std::string& name) {
        Json ps = onDevice({"ps", "--json"}).json();
        for (const auto& p : ps.value("processes", Json::array()))
            if (p.value("name", "") == name) return p.value("pid", 0);
        return 0;
    }

    // Static because the suite's set-up and every test share one device. What a test leaves
    // running or stored is there for the next, so tests first put in place what they depend on.
    static inline fs::path scratch_, folder_;
};

TEST_F(KeptDevice, AppsKeepRunningBetweenCommandsAndNothingIsInstalledAgain) {
    Ran booted = onDevice({"boot"});
    ASSERT_EQ(booted.status, 0) << booted.err;
    Ran launched = onDevice({"launch", "Notes", "--json"});
    ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
    int pid = launched.json()["process"]["pid"];
    // Every later command finds the same process: run, inspect, ps, a second launch.
    Ran ran = sim({"run", "--device", folder_.string(), scenario("running.scenario", "expect running Notes\n").string()});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    // inspect describes the app as the last command left it, one screen in.
    ASSERT_EQ(onDevice({"run", scenario("in.scenario", "launch Notes\ntap \"Groceries\"\n").string()}).status, 0);
    Ran inspected = onDevice({"inspect", "Notes", "--json"});
    ASSERT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_EQ(inspected.json()["process"]["pid"], pid);
    // False means that inspect used the app already running and did not start one; the equal pid
    // above says the same.
    EXPECT_EQ(inspected.json()["started"], false);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments. Two
    // plain strings in braces make a JSON array.
    EXPECT_EQ(inspected.json()["inspect"]["stack"], (Json{"Notes", "Groceries"}));
    EXPECT_EQ(pidOf("Notes"), pid);
    Ran again = onDevice({"launch", "Notes"});
    EXPECT_NE(again.out.find("already running (pid " + std::to_string(pid) + ")"), std::string::npos) << again.out;
    // The build did not change, so nothing says it was installed again.
    for (const Ran* r : {&ran, &inspected, &again}) EXPECT_EQ(r->err.find("install"), std::string::npos) << r->err;
    Ran install = onDevice({"install"});
    EXPECT_NE(install.out.find("already installed"), std::string::npos) << install.out;
    // An install with nothing new to install must leave the running apps alone, so the pid is
    // still the first one.
    EXPECT_EQ(pidOf("Notes"), pid);
    // Asked to, it installs again, and the device starts afresh.
    Ran forced = onDevice({"install", "--force", "--json"});
    EXPECT_EQ(forced.json()["installed"], true) << forced.out;
    EXPECT_EQ(pidOf("Notes"), 0);
    // The forced install ended the first process, so the pid is taken again for the message of
    // terminate below.
    pid = onDevice({"launch", "Notes", "--json"}).json()["process"]["pid"];

    Ran ended = onDevice({"terminate", "Notes"});
    EXPECT_NE(ended.out.find("Notes ended (pid " + std::to_string(pid) + ")"), std::string::npos) << ended.out;
    EXPECT_EQ(pidOf("Notes"), 0);
}

TEST_F(KeptDevice, ChangedBuildIsInstalledAgainAndSaysSo) {
    // A build folder of one library, so the test can change it.
    const fs::path build = scratch_ / "build";
    fs::create_directories(build / "lib");
    std::ofstream(build / "cmake_install.cmake") << "";
    std::ofstream(build / "lib/libexample.so") << "one";
    // Runs a command that has no interest in the build itself: the check for a changed build
    // belongs to each command, and its message goes to standard error.
    auto apps = [&] { return onDevice({"--build-dir", build.string(), "apps"}); };
    const Ran first = apps();
    EXPECT_NE(first.err.find("installing " + build.string()), std::string::npos) << first.err;
    EXPECT_EQ(apps().err, "");
    // Differs from "one" in length as well as in content.
    std::ofstream(build / "lib/libexample.so") << "two, longer";
    Ran changed = apps();
    EXPECT_NE(changed.err.find("changed since"), std::string::npos) << changed.err;
    EXPECT_EQ(apps().err, "");
    // Another build folder is a change too, and is named as such.
    Ran other = onDevice({"apps"});
    // Without --build-dir the usual build is used again, so the message has to name the folder
    // that the device was holding until now.
    EXPECT_NE(other.err.find("holds the build from " + build.string()), std::string::npos) << other.err;
}

TEST_F(KeptDevice, ShutdownEndsEveryProcessAndEraseMakesTheDeviceNew) {
    // A value to follow through the test: it must survive the shutdown, which ends processes, and
    // be gone after the erase, which removes files.
    ASSERT_EQ(onDevice({"defaults", "write", "com.example.kept", "a", "1"}).status, 0);
    ASSERT_EQ(onDevice({"launch", "Reddit"}).status, 0);
    Ran down = onDevice({"shutdown", "--json"});
    EXPECT_EQ(down.json()["wasRunning"], true) << down.out;
    Ran up = onDevice({"boot", "--json"});
    // False shows that the shutdown really ended the device: boot had to start it and did not find
    // it running.
    EXPECT_EQ(up.json()["alreadyRunning"], false) << up.out;
    EXPECT_EQ(pidOf("Reddit"), 0);
    EXPECT_EQ(onDevice({"defaults", "read", "com.example.kept", "a"}).out, "1\n");  // files stay

    Ran erased = onDevice({"erase"});
    ASSERT_EQ(erased.status, 0) << erased.err;
    EXPECT_FALSE(fs::exists(folder_ / "var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.dylib"));
    // The next command installs the build again, and says so.
    Ran apps = onDevice({"apps", "--json"});
    // The notice goes to standard error even with --json, which leaves standard output for the
    // JSON alone.
    EXPECT_NE(apps.err.find("installing"), std::string::npos) << apps.err;
    EXPECT_TRUE(fs::exists(folder_ / "var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.dylib"));
    EXPECT_EQ(onDevice({"defaults", "read", "com.example.kept"}).status, 1);
}

// As the table shows, 0 means done or held, 1 that the answer was no (a failed check, no such
// process, no such domain or key), and 2 that the request could not be carried out as written (an
// unknown command, app, label or option, a bad value, a missing file).
TEST_F(KeptDevice, EveryCommandHasOneMeaningPerExitStatus) {
    const std::string held = scenario("held.scenario", "launch Notes\nexpect screen \"Notes\"\n").string();
    const std::string failed = scenario("failed.scenario", "launch Notes\nexpect screen \"Elsewhere\"\n").string();
    const std::string badLabel = scenario("label.scenario", "launch Notes\ntap \"Nowhere\"\n").string();
    const std::string badLine = scenario("line.scenario", "launch Notes\nfly away\n").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        // Searched in both streams together. An empty text is found in any output, so such a row
        // tests the status alone.
        std::string said;  // in standard output or error
    } cases[] = {
        {{"run", held}, 0, "1 of 1 check held"},
        {{"run", failed}, 1, "expected on ‘Elsewhere’, saw on ‘Notes’"},
        {{"run", badLabel}, 2, "its labels: \"Long Note\", \"Ideas\", \"Groceries\""},
        {{"run", badLine}, 2, "line.scenario:2"},
        {{"run", "no-such.scenario"}, 2, "no-such.scenario"},
        {{"launch", "Nowhere"}, 2, "the installed apps: SpringBoard"},
        {{"inspect", "Notes", "--tap", "Nowhere"}, 2, "its labels"},
        {{"run", scenario("row.scenario", "settings open\nexpect row noSuchKey enabled\n").string()}, 2,
         "its keys: enabled"},
        {{"spawn", "no-such-program"}, 2, "no program called no-such-program"},
        {{"spawn", "killall", "NoSuchProcess"}, 1, "No matching processes"},
        {{"bogus"}, 2, ""},
        {{"ps", "--no-such-option"}, 2, "--no-such-option"},
        {{"defaults", "read", "com.example.none"}, 1, "Domain com.example.none does not exist"},
        {{"defaults", "read", "com.mavrello.wendlow", "noSuchKey"}, 1,
         "The domain/default pair of (com.mavrello.wendlow, noSuchKey) does not exist"},
        {{"defaults", "delete", "com.example.none"}, 1, "does not exist"},
        {{"defaults", "write", "com.example.x", "k", "word", "--type", "int"}, 2, "is not an integer"},
    };
    for (const Case& c : cases) {
        Ran r = onDevice(c.args);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << what << "\n" << r.out << r.err;
        // With --json the same ends the same way, and standard output is JSON.
        std::vector<std::string> json = c.args;
        // Each row runs a second time on the same device, so a row must end the same way when it
        // is repeated.
        json.push_back("--json");
        Ran j = onDevice(json);
        EXPECT_EQ(j.status, c.status) << what << "--json\n" << j.out << j.err;
        // Stops here when the output is not JSON, since the lookups below need a parsed value.
        ASSERT_FALSE(j.json().is_discarded()) << what << "--json\n" << j.out;
        // Not every answer carries "ok"; where it is there, it must agree with the exit status.
        if (c.status != 0 && j.json().contains("ok")) {
            EXPECT_EQ(j.json()["ok"], false) << what;
        }
    }
    Ran help = sim({"--help"});
    EXPECT_NE(help.out.find("130  interrupted"), std::string::npos) << help.out;
}

TEST_F(KeptDevice, JsonOutputHoldsValuesNotSentences) {
    Ran ps = onDevice({"--json", "ps"});
    ASSERT_TRUE(ps.json().contains("processes")) << ps.out;
    Ran apps = onDevice({"apps", "--json"});
    const Json installed = apps.json();
    bool notes = false;
    for (const auto& a : installed["apps"])
        notes = notes || (a["name"] == "Notes" && a["bundleId"] == "com.example.notes" && a["kind"] == "app");
    EXPECT_TRUE(notes) << apps.out;
    // Stored with -int, so the read below must give the JSON number 7, where text would give "7".
    ASSERT_EQ(onDevice({"defaults", "write", "com.example.json", "n", "-int", "7"}).status, 0);
    EXPECT_EQ(onDevice({"defaults", "read", "com.example.json", "n", "--json"}).json()["value"], 7);

    // Eight steps, counted from 0 below: step 4 is the stack, 5 the stored number, 6 and 7 the two
    // states. Quitting Notes first makes the second launch start on its first screen, whatever
    // earlier tests left open.
    const std::string file = scenario("values.scenario",
                                      "launch Notes\nquit Notes\nlaunch Notes\ntap \"Groceries\"\n"
                                      "expect stack \"Notes\" \"Groceries\"\n"
                                      "expect default com.example.json n 8\nexpect state enabled true\n"
                                      "expect state noSuchVariable absent\n").string();
    Ran run = onDevice({"run", file, "--json"});
    // One failed check is enough for status 1: step 5 expects 8 where 7 is stored. The steps after
    // it still run, as their results below show.
    EXPECT_EQ(run.status, 1) << run.out;
    Json steps = run.json()["files"][0]["steps"];
    ASSERT_EQ(steps.size(), 8u) << run.out;
    EXPECT_EQ(steps[4]["expected"], (Json{"Notes", "Groceries"}));
    EXPECT_EQ(steps[4]["seen"], (Json{"Notes", "Groceries"}));
    EXPECT_EQ(steps[5]["expected"], 8);
    EXPECT_EQ(steps[5]["seen"], 7);
    EXPECT_EQ(steps[5]["status"], "failed");
    EXPECT_EQ(steps[6]["seen"], true);
    EXPECT_EQ(steps[7]["status"], "held");
    // A variable that does not exist has no value to report, so "seen" is null although the step
    // held.
    EXPECT_TRUE(steps[7]["seen"].is_null());

    Ran log = onDevice({"log", "--json", "--process", "launchd"});
    ASSERT_FALSE(log.json()["entries"].empty()) << log.out;
    EXPECT_EQ(log.json()["entries"][0]["process"], "launchd");
}

TEST_F(KeptDevice, InterruptedRunSaysHowManyStepsWereNotRun) {
    const std::string file =
        scenario("long.scenario", "quit Notes\nlaunch Notes\nwait 50\nexpect running Notes\nexpect screen \"Notes\"\n")
            .string();
    // The first round reads the text form and is stopped by SIGINT, the second reads JSON and is
    // stopped by SIGTERM. Both must end with 130.
    for (bool json : {false, true}) {
        std::vector<std::string> args{"--device", folder_.string(), "run", file};
        if (json) args.push_back("--json");
        const fs::path log = folder_ / "var/log/syslog";
        // Earlier tests have started Notes too and the log is kept, so the search below begins
        // where the log ended before this run.
        const size_t logged = slurp(log).size();
        Program program(scratch_, args);
        // The wait has begun once Notes has started (and said so, without --json).
        if (!json) {
            ASSERT_TRUE(program.waitFor("Notes: started")) << program.out() << program.err();
        }
        for (;;) {
            if (slurp(log).find("started Notes[", logged) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        program.signal(json ? SIGTERM : SIGINT);
        EXPECT_EQ(program.wait(), 130);
        if (json) {
            Json transcript = Json::parse(program.out(), nullptr, false);
            EXPECT_EQ(transcript["interrupted"], true) << program.out();
            // Stopped in the launch or in the wait; either way the count is of the steps marked so.
            int skipped = 0;
            for (const auto& step : transcript["files"][0]["steps"]) skipped += step["status"] == "skipped";
            // Compared with a count made from the steps themselves, since the signal may arrive
            // before or after the launch step is finished.
            EXPECT_EQ(transcript["notRun"], skipped) << program.out();
            // The two expect lines stand after the wait, so they are skipped wherever the signal
            // lands.
            EXPECT_GE(skipped, 2);
            EXPECT_EQ(transcript["ok"], false);
        } else {
            // Here the launch has been reported before the signal, so the number is fixed: the
            // wait had begun and does not count, which leaves the two expect lines.
            EXPECT_NE(program.out().find("Interrupted: 2 steps were not run"), std::string::npos) << program.out();
            // An interrupted run must not also print the closing summary of a finished one.
            EXPECT_EQ(program.out().find("held."), std::string::npos) << program.out();
        }
    }
}

TEST_F(KeptDevice, TourOnAKeptDeviceHoldsAgainAndGivesItsSettingsBack) {
    // A setting the user chose beforehand, to be found unchanged after each tour.
    ASSERT_EQ(onDevice({"defaults", "write", "com.mavrello.wendlow", "hapticFeedbackStrength", "-int", "2"}).status, 0);
    // The exclusion list as the device holds it before the tour: none on a new
    // device, the tweak's first list once an app has run.
    const Json before = onDevice({"defaults", "read", "com.mavrello.wendlow", "--json"}).json()["value"];
    // The second round starts from what the first one left behind, so anything the tour failed to
    // put back would show here.
    for (int round = 0; round < 2; ++round) {
        Ran tour = onDevice({"demo"});
        EXPECT_EQ(tour.status, 0) << tour.out;
        EXPECT_NE(tour.out.find("put aside for the tour"), std::string::npos) << tour.out;
        // What the tour switched (the exclusion list, the master switch) is as it was.
        Json kept = onDevice({"defaults", "read", "com.mavrello.wendlow", "--json"}).json()["value"];
        EXPECT_EQ(kept["hapticFeedbackStrength"], 2) << kept;
        // The master switch has to be gone from the domain again; an entry left behind, even a
        // harmless value, would count as a change.
        EXPECT_FALSE(kept.contains("enabled")) << kept;
        // A missing list and an empty one count as the same on both sides.
        EXPECT_EQ(kept.value("blacklistedApps", Json::array()), before.value("blacklistedApps", Json::array())) << kept;
    }
}

TEST_F(KeptDevice, InterruptedTourSaysHowManyStepsWereNotRun) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);  // installed: the tour starts at once
    Program demo(scratch_, {"--device", folder_.string(), "demo"});
    // Waits for the tour's opening words, so the signal reaches a tour in progress and not a
    // program still starting up.
    ASSERT_TRUE(demo.waitFor("a guided tour"));
    demo.signal(SIGINT);
    EXPECT_EQ(demo.wait(), 130);
    EXPECT_NE(demo.out().find("Interrupted: "), std::string::npos) << demo.out();
    // No number is checked, because it depends on how far the tour had come when the signal
    // arrived.
    EXPECT_NE(demo.out().find("steps were not run"), std::string::npos) << demo.out();
    EXPECT_EQ(demo.out().find("Everything Wendlow promises held"), std::string::npos) << demo.out();
}

TEST_F(KeptDevice, SecondCommandOnTheFolderWaitsForTheFirstAndSaysSo) {
    // With its input held open the shell stays at its prompt and keeps the folder until
    // closeInput() below.
    Program shell(scratch_, {"--device", folder_.string(), "shell"}, Program::kKeepOpen);
    // The shell holds the folder once it has written who it is.
    for (;;) {
        if (slurp(folder_ / "var/run/wendlow/command.json").find("shell") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Program ps(scratch_, {"--device", folder_.string(), "ps"});
    // The notice is looked for in standard error. ps is still waiting at this point, so its
    // standard output must be empty.
    ASSERT_TRUE(ps.waitFor("is in use by another wendlow-sim", true)) << ps.err();
    EXPECT_NE(ps.err().find("shell"), std::string::npos) << ps.err();
    EXPECT_EQ(ps.out(), "");  // nothing ran yet
    // The end of its input ends the shell with status 0 and frees the folder, and only then can ps
    // finish. Waiting for ps before this would hang.
    shell.closeInput();
    EXPECT_EQ(shell.wait(), 0);
    EXPECT_EQ(ps.wait(), 0);
    EXPECT_NE(ps.out().find("PID"), std::string::npos) << ps.out();
}

TEST_F(KeptDevice, ShellQuitEndsTheAppAndExitLeaves) {
    // The line after exit would fail if it were run, since Notes has been quit by then; status 0
    // and a count of one check show that it was not.
    const std::string typed = "launch Notes\nquit\nexpect not running Notes\nexit\nexpect running Notes\n";
    Ran r = onDevice({"shell"}, typed);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Notes: quit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of 1 check held"), std::string::npos) << r.out;  // nothing after exit ran
    // With --json, one object a line typed.
    Ran j = onDevice({"shell", "--json"}, "launch Notes\nfly away\n" + typed);
    std::vector<Json> answers;
    std::istringstream lines(j.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line, nullptr, false));
    // Two lines added in front, plus the three before exit: launch, fly away, launch, quit,
    // expect. The bad line at index 1 is answered with an error and the shell carries on.
    ASSERT_EQ(answers.size(), 5u) << j.out;  // nothing for exit, nor after it
    EXPECT_EQ(answers[1]["status"], "error");
    EXPECT_EQ(answers[4]["status"], "held");
    // A pair inside a second set of braces makes a JSON object, {"running": false}, and not an
    // array.
    EXPECT_EQ(answers[4]["seen"], (Json{{"running", false}}));
}

TEST_F(KeptDevice, ShellAtATerminalEditsLinesAndRecallsThemWithTheArrowKeys) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    int terminal = -1;
    // The child gets a pseudo-terminal as its input, output and error, which Program's files
    // cannot offer; line editing and the arrow keys need a terminal. HOME is set to the scratch
    // folder in the child, so the history file lands there and not in the user's home.
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("HOME", scratch_.c_str(), 1);
        ::execl(kSim.c_str(), kSim.c_str(), "--no-color", "--device", folder_.c_str(), "shell",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kept whole over all reads, because a text looked for may arrive split between two of them
    // and because failures print it.
    std::string seen;
    // Reads what the terminal shows until it holds `text` (false: the shell ended first).
    auto until = [&](const std::string& text) {
        char buffer[4096];
        while (seen.find(text) == std::string::npos) {
            ssize_t n = ::read(terminal, buffer, sizeof buffer);
            // On Linux a read from the terminal fails with EIO once the other side is closed, so
            // an error counts as the end just as 0 does.
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    // Takes keys as a keyboard sends them: "\r" is the Enter key.
    auto type = [&](const std::string& keys) { ASSERT_EQ(::write(terminal, keys.data(), keys.size()), ssize_t(keys.size())); };
    ASSERT_TRUE(until("wendlow> ")) << seen;
    // "\x7f" is the backspace key: it removes the z, and the s typed after it makes the line
    // "launch Notes".
    type("launch Notez\x7f" "s\r");  // a typo, rubbed out
    ASSERT_TRUE(until("Notes: ")) << seen;
    ASSERT_TRUE(until("wendlow> ")) << seen;
    // Escape, "[A" is what a terminal sends for the up arrow.
    type("\x1b[A\r");  // up: the line again
    // The recalled line launches an app that is already running, so the answer is a different one
    // from the first launch.
    EXPECT_TRUE(until("Notes: brought to the front")) << seen;
    type("exit\r");
    // A text that is not expected to appear, so this reads until the shell closes its side, and
    // the shell is not held up by output nobody takes.
    until("\x04never");  // to the end
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Typing exit has to end the shell normally with status 0; 127 would mean that the program
    // could not be started at all.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    // Kept for the next shell (libedit writes a space as \\040).
    EXPECT_NE(slurp(scratch_ / ".wendlow-sim_history").find("Notes"), std::string::npos);
}

// A domain that another program wrote with dates and data: `defaults read`
// shows them readably (valid JSON with --json), and a write of an unrelated
// key, an -array-add beside them, an export and an import keep their bytes.
TEST_F(KeptDevice, DefaultsKeepDatesAndDataItDoesNotChange) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    const fs::path folder = folder_ / "var/jb/var/mobile/Library/Preferences";
    const fs::path file = folder / "com.example.dated.plist";
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary, fractions and far dates" : "XML");
        // The second argument is the opposite of the first: the XML form holds whole seconds, so
        // fractions of a second are tested in the binary form alone.
        const std::string original = testing_support::datedDomainBytes(binary, !binary);
        std::ofstream(file, std::ios::binary) << original;

        Json view = onDevice({"defaults", "read", "com.example.dated", "--json"}).json()["value"];
        // 788918400 seconds after the start of 2001 are 9131 days, which is the start of 2026. The
        // fraction .123456789 is shown rounded to six digits.
        EXPECT_EQ(view["installed"], binary ? "2026-01-01T00:00:00.123457Z" : "2026-01-01T00:00:00Z");
        EXPECT_EQ(view["token"], "<0a1b00ff>");
        EXPECT_EQ(view["empty"], "<>");
        // Dates before 2001 are negative: -4.75 is 4.75 seconds before midnight on New Year's Eve
        // of 2000.
        EXPECT_EQ(view["history"][0], binary ? "2000-12-31T23:59:55.25Z" : "1969-04-24T22:13:20Z");
        EXPECT_EQ(onDevice({"defaults", "read", "com.example.dated", "token"}).out, "<0a1b00ff>\n");

        ASSERT_EQ(onDevice({"defaults", "write", "com.example.dated", "enabled", "-bool", "true"}).status, 0);
        // Appending rewrites the array that holds dates, data and a nested dictionary, so its old
        // items pass through a read and a write.
        ASSERT_EQ(onDevice({"defaults", "write", "com.example.dated", "history", "-array-add", "more"}).status, 0);
        const std::string saved = (scratch_ / "dated.plist").string();
        ASSERT_EQ(onDevice({"defaults", "export", "com.example.dated", saved}).status, 0);
        ASSERT_EQ(onDevice({"defaults", "import", "com.example.copy", saved}).status, 0);
        for (const fs::path& written : {file, folder / "com.example.copy.plist"}) {
            auto before = testing_support::valueBits(original), after = testing_support::valueBits(slurp(written));
            // One key more than the original: "enabled", written above. The history gained an item
            // but is still one key.
            EXPECT_EQ(after.size(), before.size() + 1) << written;
            for (const auto& [key, bits] : before) {
                // The history was changed on purpose, so its bits differ; its items are checked
                // separately below.
                if (key != "history") {
                    EXPECT_EQ(after[key], bits) << written << " " << key;
                }
            }
        }
        // The array beside the dates kept them as dates: the old items, then the new one.
        Json history = onDevice({"defaults", "read", "com.example.copy", "history", "--json"}).json()["value"];
        // The two dates and the dictionary of the original, then "more".
        ASSERT_EQ(history.size(), 4u);
        EXPECT_EQ(history[0], view["history"][0]);
        EXPECT_EQ(history[3], "more");
        // Its first date, as the binary form stores it (marker and double), is in the copy's history.
        plist_t first = domainfile::newDate(binary ? -4.75 : -1000000000.0);
        char* bin = nullptr;
        uint32_t length = 0;
        plist_to_bin(first, &bin, &length);
        // Skips the 8 bytes of the "bplist00" header and takes 9: the date's marker byte and its
        // 8-byte double.
        const std::string dateBits(bin + 8, 9);
        plist_to_bin_free(bin);
        plist_free(first);
        const auto copied = testing_support::valueBits(slurp(folder / "com.example.copy.plist"))["history"];
        EXPECT_NE(copied.find(dateBits), std::string::npos) << "the copy's history no longer holds the date";
        // Removed so that the import of the next round starts without a copy from this one.
        fs::remove(folder / "com.example.copy.plist");
    }
    EXPECT_TRUE(fs::exists(file));
    for (auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << "kept aside: " << entry.path();
}

// A domain nested as deep as the check allows, a leaf innermost: `defaults`
// reads it whole and a write of another key keeps all of it.
TEST_F(KeptDevice, DefaultsReadAndKeepADomainNestedToTheLimit) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    const fs::path file = folder_ / "var/jb/var/mobile/Library/Preferences/com.example.deep.plist";
    // The root dictionary and 255 arrays: 256 collections, the limit.
    std::ofstream(file) << testing_support::nestedXml(255, "<true/>");
    // Writing an unrelated key makes the whole domain be read and saved again, which is where a
    // level too deep for the reader or the writer would be lost.
    ASSERT_EQ(onDevice({"defaults", "write", "com.example.deep", "other", "-int", "1"}).status, 0);
    Ran r = onDevice({"defaults", "read", "com.example.deep", "k", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json value = r.json()["value"];
    int depth = 0;
    // Goes down one array at a time and stops at the first value that is not an array of one item,
    // so a level cut off would end the count early.
    for (; value.is_array() && value.size() == 1; value = value[0]) ++depth;
    EXPECT_EQ(depth, 255);
    // The leaf inside the innermost array has survived too, not just the arrays around it.
    EXPECT_EQ(value, true);
}

TEST_F(KeptDevice, DefaultsBehavesAsOnMacOS) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    const std::string d = "com.example.lists";
    // The list goes from a, b, a to a, b, a, c, and removing a takes out both of them, leaving b,
    // c. The last entry stores digits as a string, which must come back as "12" and not as a
    // number.
    for (auto args : std::vector<std::vector<std::string>>{
             {"write", d, "apps", "-array-add", "a", "b", "a"},
             {"write", d, "apps", "-array-add", "c"},
             {"write", d, "apps", "-array-remove", "a"},
             {"write", d, "name", "-string", "12"}}) {
        args.insert(args.begin(), "defaults");
        Ran r = onDevice(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // a kept device: no warning
    }
    EXPECT_EQ(onDevice({"defaults", "read", d, "apps", "--json"}).json()["value"], (Json{"b", "c"}));
    EXPECT_EQ(onDevice({"defaults", "read", d, "name", "--json"}).json()["value"], "12");
    EXPECT_EQ(onDevice({"defaults", "write", d, "name", "-array-remove", "x"}).status, 2);  // not a list
    // No such key gives 1, while a key that holds something other than a list gives 2 on the line
    // above.
    EXPECT_EQ(onDevice({"defaults", "write", d, "none", "-array-remove", "x"}).status, 1);
    EXPECT_NE(onDevice({"defaults", "domains"}).out.find(d), std::string::npos);

    const std::string saved = (scratch_ / "saved.plist").string();
    ASSERT_EQ(onDevice({"defaults", "export", d, saved}).status, 0);
    EXPECT_NE(slurp(saved).find("<plist"), std::string::npos);
    ASSERT_EQ(onDevice({"defaults", "import", "com.example.copy", saved}).status, 0);
    EXPECT_EQ(onDevice({"defaults", "read", "com.example.copy", "--json"}).json()["value"],
              onDevice({"defaults", "read", d, "--json"}).json()["value"]);
    EXPECT_EQ(onDevice({"defaults", "import", "com.example.copy", scenario("bad.plist", "<plist>nope").string()}).status,
              2);
    // The refused import must leave the domain as the good one made it, so the earlier list is
    // still there.
    EXPECT_EQ(onDevice({"defaults", "read", "com.example.copy", "apps", "--json"}).json()["value"], (Json{"b", "c"}));

    ASSERT_EQ(onDevice({"defaults", "delete", d, "apps"}).status, 0);
    // The key went with the first delete, so the second finds nothing and says so with status 1.
    EXPECT_EQ(onDevice({"defaults", "delete", d, "apps"}).status, 1);
    ASSERT_EQ(onDevice({"defaults", "delete", d}).status, 0);
    // Deleting a whole domain removes its file, and does not leave an empty one behind.
    EXPECT_FALSE(fs::exists(folder_ / "var/jb/var/mobile/Library/Preferences" / (d + ".plist")));
    EXPECT_EQ(onDevice({"defaults", "read", d}).status, 1);

    // Without --device the write lands on a device that is about to go.
    Ran thrown = sim({"defaults", "write", d, "k", "1"});
    // Writing to a device that is not kept still succeeds; the warning on standard error is all
    // that sets it apart.
    EXPECT_EQ(thrown.status, 0);
    EXPECT_NE(thrown.err.find("nothing will keep"), std::string::npos) << thrown.err;
}

TEST_F(KeptDevice, LogFiltersWholeEntriesByProcessAndText) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    {
        // The stream has a block of its own, so the lines are written out before the first log
        // command reads the file.
        std::ofstream log(folder_ / "var/log/syslog", std::ios::app);
        // The first two lines share their time and process and so form one entry. "later" has a
        // time of its own, which makes it a separate entry that none of the filters below may
        // show.
        log << "2026-01-01T00:00:00.000Z Notes[7]: first line\n"
               "2026-01-01T00:00:00.000Z Notes[7]: second line\n"
               "2026-01-01T00:00:00.001Z Reddit[8]: first of Reddit\n"
               "2026-01-01T00:00:00.002Z Notes[7]: later\n";
    }
    struct Case {
        std::vector<std::string> filter;
        std::string shown;
    } cases[] = {
        {{"--process", "Notes", "--grep", "line"}, "Notes[7]: first line\n"},  // the whole entry comes along
        {{"--grep", "second"}, "Notes[7]: second line\n"},
        {{"--process", "Reddit"}, "Reddit[8]: first of Reddit\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"log"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        Ran r = onDevice(args);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("later"), std::string::npos) << r.out;
    }
    Ran notes = onDevice({"log", "--process", "Notes", "--grep", "second", "--json"});
    ASSERT_EQ(notes.json()["entries"].size(), 1u) << notes.out;
    // The match is in the second line, yet the entry comes back whole, its lines joined by a line
    // break.
    EXPECT_EQ(notes.json()["entries"][0]["text"], "first line\nsecond line");
}

TEST_F(KeptDevice, LogFollowShowsEachNewLineOnceAlsoAcrossARotation) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    const fs::path log = folder_ / "var/log/syslog";
    Program follow(scratch_, {"--device", folder_.string(), "log", "--follow", "--grep", "follow-marker"});
    // Opens and closes the file for each line, so a line written after the rename goes to the new
    // file and not to the one moved aside.
    auto append = [&](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::app) << "2026-01-01T00:00:00.000Z Notes[7]: " << text << "\n";
    };
    append(log, "follow-marker before the rotation");
    // Waiting here before the rotation makes sure that the follower has the old file open and has
    // read to its end.
    ASSERT_TRUE(follow.waitFor("follow-marker before the rotation")) << follow.err();
    // As a writer rotates: the full file moves aside and the next line starts a fresh one.
    fs::rename(log, folder_ / "var/log/syslog.1");
    append(log, "follow-marker after the rotation");
    ASSERT_TRUE(follow.waitFor("follow-marker after the rotation")) << follow.err();
    append(log, "follow-marker in the fresh file");
    ASSERT_TRUE(follow.waitFor("follow-marker in the fresh file")) << follow.err();
    follow.signal(SIGINT);
    // After the program has ended its output is final, so a line shown twice cannot turn up later
    // unseen.
    follow.wait();
    const std::string out = follow.out();
    for (const char* line : {"before the rotation", "after the rotation", "in the fresh file"}) {
        const auto first = out.find(line);
        EXPECT_NE(first, std::string::npos) << out;
        // The search resumes just past the first hit. Reading the moved file or the fresh one from
        // the start again would show a second one.
        EXPECT_EQ(out.find(line, first + 1), std::string::npos) << line << " shown twice:\n" << out;
    }
}

TEST_F(KeptDevice, LogFollowEndsOnEveryInterruptSignal) {
    ASSERT_EQ(onDevice({"boot"}).status, 0);
    const fs::path log = folder_ / "var/log/syslog";
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string marker = "follow-until-" + std::to_string(signal);
        Program follow(scratch_, {"--device", folder_.string(), "log", "--follow", "--grep", marker});
        // Shown once it is written: the follow is past its first look and waits.
        std::ofstream(log, std::ios::app) << "2026-01-01T00:00:00.000Z Notes[7]: " << marker << "\n";
        ASSERT_TRUE(follow.waitFor(marker)) << follow.err();
        follow.signal(signal);
        // Following has no end of its own, so an interrupt is the normal way out and gives 0,
        // unlike an interrupted run or tour, which gives 130.
        EXPECT_EQ(follow.wait(), 0);
    }
}

TEST_F(KeptDevice, SpawnRunsADeviceProgram) {
    ASSERT_EQ(onDevice({"launch", "Messages"}).status, 0);
    // The app is launched by the name Messages, but its process is called MobileSMS, and killall
    // and ps go by the process name.
    Ran killed = onDevice({"spawn", "killall", "MobileSMS"});
    EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
    EXPECT_EQ(pidOf("MobileSMS"), 0);
    // The program's own status and output; without a name killall says how to call it.
    Ran json = onDevice({"spawn", "--json", "killall"});
    EXPECT_EQ(json.status, 2);
    // The status of the device program appears twice: as the exit status of wendlow-sim and inside
    // the JSON.
    EXPECT_EQ(json.json()["status"], 2) << json.out;
    EXPECT_NE(json.json()["output"].get<std::string>().find("usage: killall"), std::string::npos) << json.out;
}

TEST_F(KeptDevice, DeviceCommandsNeedAKeptFolder) {
    // Without --device there is no kept device for these to start, end, empty or install to, so
    // they refuse with status 2 and name the option they need.
    for (const char* command : {"boot", "shutdown", "erase", "install"}) {
        Ran r = sim({command});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("--device DIR"), std::string::npos) << r.err;
    }
}

}  // namespace
#endif
