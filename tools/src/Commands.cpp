// The scenario commands: run, demo and shell.
#include "Commands.h"

#include <unistd.h>

#include <editline/readline.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <device/Device.h>

#include "Output.h"
#include "Runner.h"
#include "RunnerParts.h"
#include "Scenario.h"
#include "Session.h"
#include "Tour.h"

namespace sim {

namespace {

std::string summaryLine(const Tally& tally) {
    if (tally.checks == 0) return "No check ran";
    // With one check this reads "1 of 1 check held"; the plural follows the total and not the
    // number that held.
    return std::to_string(tally.held) + " of " + std::to_string(tally.checks) +
           (tally.checks == 1 ? " check held" : " checks held");
}

void printProblems(Output& out, const Tally& tally) {
    for (const auto& problem : tally.problems) {
        // Only a check that failed has a wanted and a seen side to print. A step that ended in an
        // error, check or not, is shown as its source text and the message.
        std::string words = problem.isCheck() && problem.status == Outcome::Status::Failed
                                ? "expected " + problem.said + ", saw " + problem.seen
                                : problem.step.source + ": " + problem.said;
        out.line("  " + out.cross() + " " + problem.step.location() + ": " + words);
    }
}

Json fileJson(const std::string& file, const std::vector<Outcome>& outcomes, const Tally& tally) {
    Json steps = Json::array();
    for (const auto& outcome : outcomes) steps.push_back(outcomeJson(outcome));
    return {{"file", file}, {"steps", steps}, {"checks", tally.checks}, {"held", tally.held},
            {"ok", tally.problems.empty()}};
}

int reportParseErrors(const Globals& globals, const std::vector<ParseError>& errors) {
    // With --json the errors go to standard output as one object, so a program reading it gets
    // valid JSON even when nothing ran; otherwise they go to standard error, a line each.
    if (globals.json) {
        Json list = Json::array();
        for (const auto& e : errors) list.push_back({{"file", e.file}, {"line", e.line}, {"error", e.message}});
        std::cout << Json{{"ok", false}, {"error", "the scenario cannot be read"}, {"problems", list}, {"exit", 2}}.dump(2)
                  << '\n';
        return kBadInput;
    }
    for (const auto& error : errors) std::cerr << error.what() << '\n';
    return kBadInput;
}

size_t notRun(const std::vector<Outcome>& outcomes) {
    return std::count_if(outcomes.begin(), outcomes.end(),
                         [](const Outcome& o) { return o.status == Outcome::Status::Skipped; });
}

// The summary inside a sentence: "no check ran", "3 of 4 checks held".
std::string summaryWords(const Tally& tally) {
    std::string words = summaryLine(tally);
    // The line is never empty, so its first character exists. A digit is left as it is; only "No
    // check ran" changes. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

std::string notRunWords(size_t count) {
    return count == 1 ? "1 step was not run" : std::to_string(count) + " steps were not run";
}

// A step the device refused is bad input (a label, an app, a row that is not
// there); otherwise a check that did not hold fails the run.
int exitFor(const Tally& tally) {
    // The whole list is searched for an error before failed checks are considered, so one refused
    // step decides the exit code even if it comes after several checks that did not hold.
    for (const auto& problem : tally.problems)
        if (problem.status == Outcome::Status::Error) return kBadInput;
    return tally.problems.empty() ? kHeld : kFailed;
}

}  // namespace

int runCommand(const Globals& globals, const std::vector<std::string>& files, const std::filesystem::path& frames) {
    catchInterrupts();
    std::vector<std::pair<std::string, std::vector<Step>>> scripts;
    std::vector<ParseError> errors;
    // Every file is read before any device is started. A mistake in the last file therefore stops
    // the run at once, and the errors of all files are reported together.
    for (const auto& file : files) {
        Parsed parsed = parseFile(file);
        errors.insert(errors.end(), parsed.errors.begin(), parsed.errors.end());
        scripts.emplace_back(file, std::move(parsed.steps));
    }
    if (!errors.empty()) return reportParseErrors(globals, errors);

    Output out(std::cout, globals.color && !globals.json);
    // With --json standard output must carry the transcript alone, so the running text is
    // silenced.
    out.setQuiet(globals.json);
    Tally total;
    size_t skipped = 0;
    Json transcript = {{"files", Json::array()}};
    std::optional<Session> shared;
    for (const auto& [file, steps] : scripts) {
        if (interrupted()) {
            // Files not begun after an interruption still count: each of their steps is added to
            // the number reported as not run.
            skipped += steps.size();
            continue;
        }
        out.line(out.bold(file));
        // Each file gets a fresh device, so no file depends on what another left
        // behind; with --device they share the one the user asked for.
        std::optional<Session> own;
        Session* session = nullptr;
        if (globals.deviceFolder) {
            // The shared session is made when the first file needs it and lives outside the loop,
            // so later files find the device as the earlier ones left it.
            if (!shared) shared.emplace(globals, Session::Install::IfNeeded);
            session = &*shared;
        } else {
            own.emplace(globals, Session::Install::IfNeeded);
            session = &*own;
        }
        // Declared after the session it works on. Locals are destroyed in reverse order, so the
        // runner goes before its device does.
        Runner runner(session->device(), out);
        runner.setStopFlag(&interruptFlag(), interruptDescriptor());
        runner.setFramesFolder(frames);
        std::vector<Outcome> outcomes = runner.runAll(steps);
        // Steps skipped inside a file that was begun are counted here, files not begun above; the
        // two do not overlap.
        skipped += notRun(outcomes);
        total.merge(runner.tally());
        transcript["files"].push_back(fileJson(file, outcomes, runner.tally()));
        out.line();
    }
    transcript["checks"] = total.checks;
    transcript["held"] = total.held;
    // An interrupted run is not ok even if each check up to then held, because the rest was not
    // tried.
    transcript["ok"] = total.problems.empty() && !interrupted();
    if (interrupted()) {
        transcript["interrupted"] = true;
        transcript["notRun"] = skipped;
    }
    // Interruption comes before the results: a run cut short returns kInterrupted whatever its
    // checks said.
    const int status = interrupted() ? kInterrupted : exitFor(total);
    transcript["exit"] = status;
    if (globals.json) {
        std::cout << transcript.dump(2) << '\n';
    } else if (interrupted()) {
        out.line(out.yellow("Interrupted: " + notRunWords(skipped) + "; " + summaryWords(total) + " before that."));
        printProblems(out, total);
    } else if (total.problems.empty()) {
        out.line(out.green(summaryLine(total) + "."));
    } else {
        out.line(out.red(summaryLine(total) + ". What did not hold:"));
        printProblems(out, total);
    }
    return status;
}

int demoCommand(const Globals& globals, const std::filesystem::path& pictures) {
    catchInterrupts();
    // The tour is an ordinary scenario held as text, read before the device is started, so a
    // mistake in it costs no start-up.
    Parsed parsed = parseText(tourScript(), "tour");
    if (!parsed.errors.empty()) return reportParseErrors(globals, parsed.errors);

    Output out(std::cout, globals.color && !globals.json);
    out.setQuiet(globals.json);
    out.line(out.bold("Wendlow, a guided tour"));
    out.line("A fresh simulated iPhone, the Wendlow package installed, and every feature tried by hand.");
    out.line(out.dim("Each step says what the finger did and what the phone showed; \xE2\x9C\x93 marks what held."));

    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    out.line(out.dim(globals.deviceFolder ? "The device is kept in " + phone.folder().string() + "."
                                          : "A fresh device in " + phone.folder().string() + ", removed at the end."));
    // A kept device may have apps open on any screen and Wendlow set up its
    // own way: the tour starts from a respring and the package's defaults, and
    // the settings it found are put back at the end.
    std::optional<std::string> savedSettings;
    // The domains are listed before anything is changed: hadSettings must tell what the user had,
    // not what the tour leaves behind.
    const std::vector<std::string> domainsBefore = phone.domains();
    const bool hadSettings =
        std::find(domainsBefore.begin(), domainsBefore.end(), kWendlowDomain) != domainsBefore.end();
    // Only a kept device needs this, since a fresh one is removed at the end. The export comes
    // before the deletion; the other way round there would be nothing left to put back.
    if (globals.deviceFolder && hadSettings) {
        savedSettings = phone.exportDomain(kWendlowDomain);
        phone.deleteDefault(kWendlowDomain, std::nullopt);
    }
    // The respring comes after the settings were removed, so the apps that start next begin with
    // the package's defaults.
    if (globals.deviceFolder && phone.running()) {
        phone.respring();
        out.line(out.dim("It was running: a respring ended its apps, so that each starts afresh."));
    }
    if (savedSettings) out.line(out.dim("Its Wendlow settings are put aside for the tour and come back after it."));
    Runner runner(phone, out);
    runner.setStopFlag(&interruptFlag(), interruptDescriptor());
    runner.setPicturesFolder(pictures);

    // One result line per feature at the end: what held, section by section.
    struct Feature {
        std::string name;
        int checks = 0, held = 0;
        std::vector<Outcome> problems;
    };
    std::vector<Feature> features;
    std::vector<Outcome> outcomes = runner.runAll(parsed.steps);
    for (const auto& outcome : outcomes) {
        if (outcome.step.kind == StepKind::Section) features.push_back(Feature{outcome.step.text, 0, 0, {}});
        // Outcomes before the first section need a place too, and back() on an empty vector is
        // undefined, so they are gathered under "Start".
        if (features.empty()) features.push_back(Feature{"Start", 0, 0, {}});
        Feature& feature = features.back();
        // Skipped checks are left out of both numbers: a section with two held checks and one
        // skipped shows 2/2, and the steps not run are reported separately.
        if (outcome.isCheck() && outcome.status != Outcome::Status::Skipped) {
            ++feature.checks;
            if (outcome.status == Outcome::Status::Held) ++feature.held;
        }
        // Steps that are not checks can go wrong as well, so a section may have problems without a
        // single check.
        if (outcome.bad()) feature.problems.push_back(outcome);
    }

    if (globals.deviceFolder) {
        // Puts the domain back as it was: the saved settings if there were any, otherwise no
        // domain at all, so that values written by the tour do not stay. It is done before the
        // results are printed, and after an interrupted tour too.
        if (savedSettings) phone.importDomain(kWendlowDomain, *savedSettings);
        else phone.deleteDefault(kWendlowDomain, std::nullopt);
        phone.respring();  // every app reads the settings it had before the tour
    }

    const Tally& tally = runner.tally();
    const bool stopped = interrupted();
    const int status = stopped ? kInterrupted : exitFor(tally);
    if (globals.json) {
        // The object has the same shape as one file of a run, with the features added to it.
        Json transcript = fileJson("tour", outcomes, tally);
        transcript["features"] = Json::array();
        for (const auto& f : features)
            transcript["features"].push_back(
                {{"feature", f.name}, {"checks", f.checks}, {"held", f.held}, {"ok", f.problems.empty()}});
        if (stopped) {
            // fileJson derives ok from the problems alone, so an interrupted tour without problems
            // has to be corrected here.
            transcript["ok"] = false;
            transcript["interrupted"] = true;
            transcript["notRun"] = notRun(outcomes);
        }
        transcript["exit"] = status;
        std::cout << transcript.dump(2) << '\n';
        return status;
    }

    if (!pictures.empty())
        out.line(out.dim("\n" + std::to_string(runner.picturesKept()) + " pictures of the tour in " + pictures.string()));
    out.line();
    out.line(out.bold(stopped ? "What held before the interruption" : "What held"));
    for (const auto& f : features) {
        // A section that only holds notes or actions that went well has nothing to report. One
        // with a problem but no check is still listed, as a cross with 0/0.
        if (f.checks == 0 && f.problems.empty()) continue;
        std::string counts = std::to_string(f.held) + "/" + std::to_string(f.checks);
        out.line("  " + (f.problems.empty() ? out.tick() : out.cross()) + " " + f.name + " " + out.dim("(" + counts + ")"));
    }
    out.line();
    if (stopped) {
        out.line(out.yellow("Interrupted: " + notRunWords(notRun(outcomes)) + "; " + summaryWords(tally) +
                            " before that."));
        printProblems(out, tally);
        return status;
    }
    if (tally.problems.empty()) {
        out.line(out.green(summaryLine(tally) + ". Everything Wendlow promises held on this device."));
        out.line(out.dim("Try it yourself: `wendlow-sim shell` (type help), or `wendlow-sim run examples/*.scenario`."));
        return status;
    }
    out.line(out.red(summaryLine(tally) + ". What did not hold:"));
    printProblems(out, tally);
    return status;
}

namespace {

// Lines typed at a terminal come through libedit, with the arrow keys moving
// through the history (kept in ~/.wendlow-sim_history); piped lines are read plainly.
class LineReader {
public:
    explicit LineReader(bool terminal) : terminal_(terminal) {
        // Piped input leaves file_ empty and the library untouched, so scripted use neither reads
        // nor changes the user's history.
        if (!terminal_) return;
        using_history();
        // Without a usable HOME the arrow keys still work for this session, but the history is
        // neither read nor saved.
        if (const char* home = std::getenv("HOME"); home && *home) {
            file_ = std::string(home) + "/.wendlow-sim_history";
            read_history(file_.c_str());
        }
    }
    ~LineReader() {
        // Saving happens when the reader is destroyed, so each way out of the shell's loop keeps
        // the history.
        if (terminal_ && !file_.empty()) write_history(file_.c_str());
    }

    bool next(const std::string& prompt, std::string& line) {
        if (!terminal_) return static_cast<bool>(std::getline(std::cin, line));
        char* typed = readline(prompt.c_str());
        // A null pointer is end of input, such as Ctrl-D on an empty line; an empty line typed
        // with Enter comes back as an empty string and goes on.
        if (!typed) return false;
        line = typed;
        // readline returns memory the caller must free, and the text has been copied into line by
        // then.
        std::free(typed);
        return true;
    }
    void remember(const std::string& line) {
        if (terminal_) add_history(line.c_str());
    }

private:
    bool terminal_;
    std::string file_;
};

}  // namespace

int shellCommand(const Globals& globals) {
    // With --json a terminal is treated like a pipe: no prompt and no line editing, as either
    // would mix with the JSON on standard output.
    const bool terminal = isatty(STDIN_FILENO) && !globals.json;
    Output out(std::cout, globals.color && !globals.json);
    // With --json each line typed gets one JSON object back, on a line of its own.
    out.setQuiet(globals.json);
    auto answer = [&](const Json& j) {
        // endl and not a newline character: a program driving the shell waits for each answer
        // before it sends the next line, so the output must be flushed.
        if (globals.json) std::cout << j.dump() << std::endl;
    };
    catchInterrupts();
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    Runner runner(phone, out);
    runner.setShowLocations(false);
    if (terminal) {
        out.line(out.bold("wendlow-sim shell") + " \xE2\x80\x94 a device in " + phone.folder().string());
        out.line("Type steps as in a scenario file (launch Notes, tap \"Groceries\", swipe-back, expect popped ...).");
        out.line("`help` lists them, the arrow keys and `history` show what you typed, `!N` runs line N again,");
        out.line("`quit` ends the current app, `exit` (or Ctrl-D) leaves.");
    }
    LineReader reader(terminal);
    // The history behind `history` and `!N`. It starts empty in each session, unlike the one the
    // arrow keys use, so the numbers begin at 1.
    std::vector<std::string> history;
    std::string line;
    for (;;) {
        // Asked before and after reading: an interruption during a step ends the shell without
        // another prompt, and one at the prompt keeps the line just read from being run.
        if (interrupted() || !reader.next(terminal ? "wendlow> " : "", line) || interrupted()) break;
        std::string trimmed = line;
        // On a line of blanks alone the search finds nothing and returns npos, and erasing that
        // many characters empties the string; the loop below then has nothing to do.
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        if (trimmed.empty()) continue;
        if (trimmed == "exit") break;
        // The shell's own words are dealt with before the history, so `help`, `history` and `!N`
        // themselves get no number.
        if (trimmed == "help" || trimmed == "?") {
            for (const auto& [form, words] : stepHelp()) {
                // Pads the form to 44 columns: one of 10 characters gets 34 spaces. A form of 44
                // or more gets two spaces, so the explanation does not run into it.
                std::string padded = form.size() < 44 ? form + std::string(44 - form.size(), ' ') : form + "  ";
                out.line("  " + out.bold(padded) + words);
            }
            out.line("  " + out.bold("history") + ", " + out.bold("!N") + " (run line N again), " + out.bold("exit") +
                     " (leave the shell)");
            continue;
        }
        if (trimmed == "history") {
            for (size_t i = 0; i < history.size(); ++i) out.line("  " + std::to_string(i + 1) + "  " + history[i]);
            continue;
        }
        if (trimmed[0] == '!') {
            // Zero stands for no number. It stays when the text is not a number, because stoul
            // throws before it assigns, and numbering starts at 1, so a typed `!0` is refused by
            // the same test.
            size_t n = 0;
            try {
                n = std::stoul(trimmed.substr(1));
            } catch (const std::exception&) {
            }
            if (n == 0 || n > history.size()) {
                out.line(out.red("no line " + trimmed.substr(1) + " in the history"));
                continue;
            }
            // `!3` takes history[2]. The recalled line replaces what was typed and goes on as if
            // entered, so it is stored again under a new number.
            trimmed = history[n - 1];
            out.line(out.dim(trimmed));
        }
        history.push_back(trimmed);
        try {
            if (auto step = parseLine(trimmed, "shell", int(history.size()))) {
                // Only a line that could be read as a step reaches the saved history, and it does
                // so before running, so a step that then fails can still be recalled and changed.
                reader.remember(trimmed);
                answer(outcomeJson(runner.run(*step)));
            }
        } catch (const ParseError& e) {
            // The message is written for scenario files and points to a command line option;
            // inside the shell the same list is one word away, so the hint is replaced when it
            // occurs.
            std::string message = e.message;
            const std::string hint = "(try `wendlow-sim run --help` for the list)";
            if (auto at = message.find(hint); at != std::string::npos) message.replace(at, hint.size(), "(type help for the list)");
            out.line(out.red(message));
            answer({{"step", trimmed}, {"status", "error"}, {"error", message}});
            history.pop_back();  // only steps that read go into the history
        }
    }
    // Ctrl-D leaves the cursor behind the prompt; the newline keeps the summary, or the user's own
    // prompt, off that line.
    if (terminal) std::cout << '\n';
    const Tally& tally = runner.tally();
    if (tally.checks) out.line(summaryLine(tally) + ".");
    // Leaving by `exit`, by end of input or by Ctrl-C all ends here, and the code follows from the
    // steps that ran, so a piped session can be tested for failure like a scenario.
    return exitFor(tally);
}

}  // namespace sim
