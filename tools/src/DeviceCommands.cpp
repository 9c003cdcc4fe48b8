// The commands that manage a device and its processes: boot, shutdown, erase,
// install, apps, launch, terminate, spawn, ps, inspect and log.
#include "Commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>

#include <sys/inotify.h>

#include <device/Device.h>
#include <device/Waits.h>

#include "InspectPrinter.h"
#include "Output.h"
#include "Session.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// Wakes `log --follow` when the device's log changes: a line appended, or the
// log rotated (the file moved aside and a fresh one made), both seen as events
// on the log's folder for the log's own names; and at once on an interrupt.
class LogWatch {
public:
    // The file name is kept apart from the folder because events on a watched folder carry only
    // names, and wait() matches those names against it.
    explicit LogWatch(const fs::path& log) : folder_(log.parent_path()), name_(log.filename().string()) {
        watch_.emplace(folder_, kChanges);
    }

    // Until the log changed or an interrupt came.
    void wait() {
        if (!watch_->watching()) {
            // Its folder went (the device was erased, say): watched anew once it
            // is back, and then looked at again for what came before the watch.
            watch_.emplace(folder_, kChanges);
            // A fresh watch returns at once so that the caller reads the log again. If the folder
            // still cannot be watched, the loop below runs on its one-second timeout, and the next
            // call tries to set up the watch again.
            if (watch_->watching()) return;
        }
        // For var/log/syslog the name is "syslog", so an event for "syslog" itself or for a name
        // that begins with it counts. A name ending in ".lock" does not, or locking the log would
        // wake the follower with nothing new to read.
        const auto aboutTheLog = [this](std::string_view name) {
            return name.starts_with(name_) && !name.ends_with(".lock");  // the log or one of its rotated files
        };
        // Changes to other files in the same folder also make the descriptor readable. takeChanges
        // then finds nothing about the log and the loop waits again, instead of sending the caller
        // off to read for nothing.
        for (;;) {
            // Checked before blocking, because an interrupt may have come since the caller last
            // looked.
            if (interrupted()) return;
            // Only without a watch is the log looked at every second instead.
            const bool evented = watch_->watching() && interruptDescriptor() >= 0;
            // With both descriptors usable there is no deadline, so an idle follower sleeps until
            // something happens. If either is unusable, the deadline is one second from now,
            // worked out afresh on each pass.
            const auto until = evented ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(1);
            // Running out of time ends the wait as if the log had changed. The caller then looks
            // at the log, which is how the fallback notices new lines.
            if (!device::waitReadable({watch_->descriptor(), interruptDescriptor()}, until)) return;
            if (interrupted() || watch_->takeChanges(aboutTheLog)) return;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    // IN_MODIFY reports appended lines. The other three report a rotation: the old file leaving
    // its name, arriving under another, and the fresh file being made.
    static constexpr std::uint32_t kChanges = IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM;

    fs::path folder_;
    std::string name_;
    // Optional so that emplace can replace a watch whose folder went away. The constructor fills
    // it and nothing empties it, so wait() uses it without checking.
    std::optional<device::FolderWatch> watch_;
};

using Json = nlohmann::json;

// Booting, shutting down, erasing and installing only mean something for a
// device that outlives the command.
void needKeptDevice(const Globals& globals, const char* command) {
    // Callers run this before they make a Session, so a command without a device folder fails
    // before any device is touched.
    if (!globals.deviceFolder)
        throw BadInput(std::string(command) + " works on a device kept between commands: name its folder with "
                       "--device DIR");
}

// The shape in which the JSON answers describe a process. "kind" is left out when it is empty,
// while the other keys are present even when their value is an empty string.
Json processJson(const device::ProcessInfo& p) {
    Json j = {{"pid", p.pid}, {"name", p.name}, {"bundleId", p.bundleId}, {"launchPath", p.launchPath}};
    if (!p.kind.empty()) j["kind"] = p.kind;
    return j;
}

// Finds the live process for an installed app by comparing launch paths, and returns its record
// with the current pid. The first match wins, and nullopt means that the app is not running.
std::optional<device::ProcessInfo> runningApp(const device::Device& phone, const device::ProcessInfo& app) {
    for (const auto& p : phone.processes())
        if (p.launchPath == app.launchPath) return p;
    return std::nullopt;
}

// Prints rows under a header, each column as wide as its widest cell.
void printTable(const std::vector<std::vector<std::string>>& rows) {
    // The first pass only measures, since no row can be padded before the widest cell of each
    // column is known. The list of widths grows as longer rows turn up, so rows need not have the
    // same number of cells.
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        // Each cell but the last is padded to its column's width plus two spaces: with "NAME"
        // above "Notes" the width is 5, so both take 7 places. The subtraction cannot go below
        // zero, because no cell is longer than its column's width. The last cell gets no padding,
        // which keeps trailing spaces off the lines.
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 == row.size() ? row[i] : row[i] + std::string(widths[i] + 2 - row[i].size(), ' ');
        std::cout << line << '\n';
    }
    std::cout << std::flush;
}

}  // namespace

int bootCommand(const Globals& globals) {
    needKeptDevice(globals, "boot");
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    // Asked before springBoard(), so that "already running" and "booted" describe the device as it
    // was before that call.
    const bool wasRunning = phone.running();
    device::App springBoard = phone.springBoard();
    if (globals.json) {
        printJson({{"ok", true}, {"folder", phone.folder().string()}, {"alreadyRunning", wasRunning},
                   {"springBoard", processJson(springBoard.info())}});
        return kHeld;
    }
    std::cout << phone.folder().string() << (wasRunning ? ": already running" : ": booted") << ", SpringBoard pid "
              << springBoard.info().pid << "\n";
    return kHeld;
}

int shutdownCommand(const Globals& globals) {
    needKeptDevice(globals, "shutdown");
    // Nothing is installed here, as putting a build on a device that is about to stop would be
    // wasted work.
    Session session(globals, Session::Install::Never);
    device::Device& phone = session.device();
    // Has to be read before shutdown(), since afterwards the device would look stopped in either
    // case. A device that was not running is no error; only the wording and "wasRunning" differ.
    const bool wasRunning = phone.running();
    phone.shutdown();
    if (globals.json) {
        printJson({{"ok", true}, {"folder", phone.folder().string()}, {"wasRunning", wasRunning}});
        return kHeld;
    }
    std::cout << phone.folder().string()
              << (wasRunning ? ": shut down, every process ended" : ": was not running") << "; its files stay ("
              << "erase resets them)\n";
    return kHeld;
}

int eraseCommand(const Globals& globals) {
    needKeptDevice(globals, "erase");
    // With Install::Never no build is put on only to be erased again. Commands that open their
    // session with Install::IfNeeded bring it back later.
    Session session(globals, Session::Install::Never);
    device::Device& phone = session.device();
    phone.erase();
    if (globals.json) {
        printJson({{"ok", true}, {"folder", phone.folder().string()}});
        return kHeld;
    }
    std::cout << phone.folder().string()
              << ": erased; a new device with no package, preferences or log (the next command installs the build)\n";
    return kHeld;
}

int installCommand(const Globals& globals, bool force) {
    needKeptDevice(globals, "install");
    // The session must not install by itself here. If it did, upToDate below would be asked after
    // the fact, and the command would report that nothing had changed.
    Session session(globals, Session::Install::Never);
    device::Device& phone = session.device();
    // Installing restarts the device's processes: only for a changed build, or when asked.
    const bool current = !force && phone.upToDate(globals.buildDir);
    // With `force` set, `current` is false without asking upToDate, so the install runs even for
    // an unchanged build.
    if (!current) phone.install(globals.buildDir);
    if (globals.json) {
        printJson({{"ok", true}, {"folder", phone.folder().string()}, {"build", globals.buildDir.string()},
                   {"installed", !current}});
        return kHeld;
    }
    std::cout << (current ? "already installed: " : "installed ") << globals.buildDir.string() << " on "
              << phone.folder().string() << (current ? " (nothing changed since; --force installs it again)" : "")
              << "\n";
    return kHeld;
}

int appsCommand(const Globals& globals) {
    Session session(globals, Session::Install::IfNeeded);
    auto apps = session.device().installedApps();
    if (globals.json) {
        Json list = Json::array();
        // JSON carries the launch path as well, which the table below leaves out.
        for (const auto& a : apps) list.push_back({{"name", a.name}, {"bundleId", a.bundleId}, {"kind", a.kind},
                                                   {"launchPath", a.launchPath}});
        printJson({{"ok", true}, {"apps", list}});
        return kHeld;
    }
    std::vector<std::vector<std::string>> rows{{"NAME", "BUNDLE ID", "KIND"}};
    for (const auto& a : apps) rows.push_back({a.name, a.bundleId, a.kind});
    printTable(rows);
    return kHeld;
}

int launchCommand(const Globals& globals, const std::string& name) {
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    device::ProcessInfo app = findInstalledApp(phone, name);
    // Looked up before launch(), because afterwards the app would be found running either way and
    // "started" would be false each time.
    const bool wasRunning = runningApp(phone, app).has_value();
    device::App launched = phone.launch(app.bundleId);
    if (globals.json) {
        printJson({{"ok", true}, {"started", !wasRunning}, {"process", processJson(launched.info())}});
        return kHeld;
    }
    std::cout << app.name << (wasRunning ? " was already running" : " started") << " (pid " << launched.info().pid
              << ")\n";
    return kHeld;
}

int terminateCommand(const Globals& globals, const std::string& name) {
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    device::ProcessInfo app = findInstalledApp(phone, name);
    // This is a copy taken before the process ends, so its pid can still be printed afterwards. An
    // app that is not running is left alone and still answers "ok", with "ended" false.
    auto running = runningApp(phone, app);
    if (running) phone.terminate(app.bundleId);
    if (globals.json) {
        printJson({{"ok", true}, {"ended", running.has_value()}, {"app", app.name}});
        return kHeld;
    }
    std::cout << app.name
              << (running ? " ended (pid " + std::to_string(running->pid) + ")" : std::string(" was not running"))
              << "\n";
    return kHeld;
}

int spawnCommand(const Globals& globals, const std::string& program, const std::vector<std::string>& arguments) {
    Session session(globals, Session::Install::IfNeeded);
    device::ProgramResult result;
    // Only the spawn itself is inside the try, so a failure to open the session is not reported as
    // bad input. A program that runs and ends with a nonzero status is not an exception; it goes
    // through `result.status`.
    try {
        result = session.device().spawn(program, arguments);
    } catch (const std::runtime_error& e) {
        throw BadInput(e.what());
    }
    if (globals.json) {
        // "ok" is true only for status 0, and the command returns the same status in both output
        // modes.
        printJson({{"ok", result.status == 0}, {"program", program}, {"arguments", arguments},
                   {"status", result.status}, {"output", result.output}});
    } else {
        // Written exactly as the program produced it, with no newline added, so it can be piped on
        // unchanged.
        std::cout << result.output << std::flush;
    }
    // The program's own status, as a shell would give it.
    return result.status;
}

int psCommand(const Globals& globals) {
    Session session(globals, Session::Install::IfNeeded);
    auto processes = session.device().processes();
    if (globals.json) {
        Json list = Json::array();
        for (const auto& p : processes) list.push_back(processJson(p));
        printJson({{"ok", true}, {"processes", list}});
        return kHeld;
    }
    std::vector<std::vector<std::string>> rows{{"PID", "NAME", "BUNDLE ID", "LAUNCH PATH"}};
    // An empty bundle id becomes "-" so that the column does not look blank. The JSON above keeps
    // the empty string.
    for (const auto& p : processes)
        rows.push_back({std::to_string(p.pid), p.name, p.bundleId.empty() ? "-" : p.bundleId, p.launchPath});
    printTable(rows);
    if (processes.empty()) std::cout << "(no processes are running)\n";
    return kHeld;
}

int inspectCommand(const Globals& globals, const std::string& appName, const std::vector<std::string>& taps) {
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    device::ProcessInfo installed = findInstalledApp(phone, appName);
    // The app as it is now; started only when it is not running.
    const bool wasRunning = runningApp(phone, installed).has_value();
    device::App app = phone.launch(installed.bundleId);
    // The taps run in order, and each may depend on the screen the one before it opened. The first
    // that fails ends the command as bad input; earlier taps are not undone, and the app stays as
    // they left it.
    for (const auto& label : taps) {
        Json tapped = app.call({{"cmd", "tap"}, {"label", label}});
        if (!tapped.value("ok", false))
            return fail(globals, kBadInput, installed.name + ": " + tapped.value("error", "cannot tap " + label));
    }
    Json answer = app.call({{"cmd", "inspect"}});
    if (!answer.value("ok", false))
        return fail(globals, kFailed, installed.name + ": " + answer.value("error", "no answer to inspect"));
    // The answer is nested under "inspect" in the JSON, which has its own "ok" at the top, so the
    // app's copy is dropped.
    answer.erase("ok");
    const auto& info = app.info();
    if (globals.json) {
        printJson({{"ok", true}, {"process", processJson(info)}, {"started", !wasRunning}, {"inspect", answer}});
        return kHeld;
    }
    Output out(std::cout, globals.color);
    out.line(out.bold(installed.name) + " (" + info.bundleId + ", pid " + std::to_string(info.pid) +
             (wasRunning ? ", running" : ", started now") + ")");
    out.line(out.dim("  " + info.launchPath));
    printInspect(out, answer);
    return kHeld;
}

namespace {

// One entry of the log: its lines (a multi-line message writes each with the
// same prefix), the process that wrote it.
struct LogEntry {
    // Empty when the line carried no recognizable prefix.
    std::string process;
    // Kept whole, prefix included, so plain output can print them as they stood in the log.
    std::vector<std::string> lines;
};

// Returns everything up to and including the first "]: ", so "T Notes[12]: hi" gives "T Notes[12]:
// " and leaves "hi". Taking the first mark means that a "]: " inside the message does not move the
// cut. A line without the mark gives an empty prefix.
std::string prefixOf(const std::string& line) {
    auto mark = line.find("]: ");
    return mark == std::string::npos ? std::string() : line.substr(0, mark + 3);
}

// "2026-…Z Notes[12]: text" → "Notes".
std::string processOf(const std::string& prefix) {
    // Works backwards from the last '[' to the space before it. In "T Notes[12]: " the bracket is
    // at 7 and the space at 1, so the name is the five characters from 2. Without a space the name
    // starts at 0, and without a bracket it is empty.
    auto open = prefix.rfind('[');
    auto space = prefix.rfind(' ', open);
    if (open == std::string::npos) return {};
    size_t start = space == std::string::npos ? 0 : space + 1;
    return prefix.substr(start, open - start);
}

// Joins neighbouring lines that have the same prefix into one entry, so prefixes A, A, B give two
// entries of two lines and one. A line without a prefix stands alone: it is not added to the entry
// before it, and the line after it starts a new one. Two messages that share a prefix and follow
// each other directly are joined as well.
std::vector<LogEntry> entriesOf(const std::vector<std::string>& lines, size_t from) {
    std::vector<LogEntry> entries;
    std::string lastPrefix;
    for (size_t i = from; i < lines.size(); ++i) {
        std::string prefix = prefixOf(lines[i]);
        if (entries.empty() || prefix.empty() || prefix != lastPrefix)
            entries.push_back({processOf(prefix), {}});
        entries.back().lines.push_back(lines[i]);
        lastPrefix = prefix;
    }
    return entries;
}

// Both filters have to pass, and an empty one lets everything through. The process name must match
// exactly, while grep is a plain, case-sensitive substring looked for in each line with its
// prefix. One matching line keeps the whole entry, but text that runs across a line break is not
// found.
bool wanted(const LogEntry& entry, const LogFilter& filter) {
    if (!filter.process.empty() && entry.process != filter.process) return false;
    if (filter.grep.empty()) return true;
    return std::any_of(entry.lines.begin(), entry.lines.end(),
                       [&](const std::string& line) { return line.find(filter.grep) != std::string::npos; });
}

}  // namespace

int logCommand(const Globals& globals, const LogFilter& filter) {
    // Reading the log needs no supervisor and no lock: it may follow another
    // command's device as that command drives it.
    if (globals.deviceFolder && !fs::exists(*globals.deviceFolder / "var/log/syslog"))
        throw BadInput(globals.deviceFolder->string() + " is not a device folder (boot one with `boot`)");
    // Filled only when no device folder was named. It is declared at function level so that the
    // session stays open for as long as the log is read, including the whole follow loop.
    std::optional<Session> session;
    fs::path folder;
    if (globals.deviceFolder) {
        folder = *globals.deviceFolder;
    } else {
        session.emplace(globals, Session::Install::IfNeeded);
        folder = session->device().folder();
    }
    // Lines are numbered across the log's rotations, so following it never skips or repeats one.
    std::uint64_t printed = 0;
    // Used only for JSON without --follow, where all entries go into one document at the end.
    Json list = Json::array();
    // Reads what came after `printed` and writes the entries that pass the filter. Nothing here
    // advances `printed`, so it is newLogLinesIn that moves it on between calls. Grouping starts
    // afresh with each call, so a message whose lines arrive in two reads becomes two entries.
    auto printNew = [&]() {
        std::vector<std::string> lines = device::Device::newLogLinesIn(folder, printed);
        for (const auto& entry : entriesOf(lines, 0)) {
            if (!wanted(entry, filter)) continue;
            if (globals.json) {
                // The prefix is cut from each line and the rest joined with newlines, since
                // process and time have their own keys.
                std::string text;
                for (const auto& line : entry.lines) {
                    std::string prefix = prefixOf(line);
                    text += (text.empty() ? "" : "\n") + line.substr(prefix.size());
                }
                Json j = {{"process", entry.process}, {"text", text}};
                std::string prefix = prefixOf(entry.lines.front());
                // The time is the part of the prefix before its first space. An entry without a
                // prefix gets no "time" key.
                if (!prefix.empty()) j["time"] = prefix.substr(0, prefix.find(' '));
                // A followed log has no end at which a document could be closed, so each entry is
                // written at once as a JSON object on its own line.
                if (filter.follow) std::cout << j.dump() << '\n';
                else list.push_back(j);
            } else {
                for (const auto& line : entry.lines) std::cout << line << '\n';
            }
        }
        // Flushed after every read, or a follower writing into a pipe would hold entries back
        // until the buffer filled.
        std::cout << std::flush;
    };
    printNew();
    if (!filter.follow) {
        if (globals.json) printJson({{"ok", true}, {"entries", list}});
        return kHeld;
    }
    // Set up before the watch is used, because LogWatch::wait asks for the interrupt descriptor
    // and would otherwise have to fall back to looking every second.
    catchInterrupts();
    LogWatch watch(folder / "var/log/syslog");
    printNew();  // what came while the watch was being set up
    // An interrupt also ends wait(), and printNew runs once more before the condition is tested,
    // so lines written just before the interrupt are still shown.
    while (!interrupted()) {
        watch.wait();
        printNew();
    }
    return kHeld;
}

int screenshotCommand(const Globals& globals, const std::string& appName, const std::string& file,
                      const std::vector<std::string>& taps, const PictureOptions& options) {
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    device::ProcessInfo installed = findInstalledApp(phone, appName);
    device::App app = phone.launch(installed.bundleId);
    // Taps bring the app to the wanted screen first. One that fails returns before takeScreenshot,
    // so no picture of the wrong screen is written.
    for (const auto& label : taps) {
        Json tapped = app.call({{"cmd", "tap"}, {"label", label}});
        if (!tapped.value("ok", false))
            return fail(globals, kBadInput, installed.name + ": " + tapped.value("error", "cannot tap " + label));
    }
    Picture picture = takeScreenshot(app, file, options);
    if (globals.json) {
        printJson({{"ok", true}, {"file", picture.file.string()}, {"width", picture.width}, {"height", picture.height},
                   {"scale", picture.scale}});
        return kHeld;
    }
    // The path comes from the picture that was taken rather than from the `file` argument, so it
    // names what was really written.
    std::cout << installed.name << ": wrote " << picture.file.string() << " (" << picture.width << " x "
              << picture.height << " pixels, " << picture.scale << " pixels a point)\n";
    return kHeld;
}

}  // namespace sim
