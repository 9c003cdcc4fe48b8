#include "Commands.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <device/Device.h>

#include "InspectPrinter.h"
#include "Output.h"
#include "Pictures.h"
#include "Runner.h"
#include "Scenario.h"
#include "Tour.h"

namespace sim {

namespace {

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

// Ctrl-C, a closed terminal or a kill end the command between steps, so the
// device is shut down and a temporary one removed. Without SA_RESTART a shell
// waiting for a line wakes up too.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

device::Device bootDevice(const Globals& globals, bool freshInstall) {
    device::Device phone = device::Device::boot(globals.deviceFolder);
    if (globals.deviceFolder) phone.keep(true);
    if (freshInstall || !phone.installed()) phone.install(globals.buildDir);
    return phone;
}

std::string summaryLine(const Tally& tally) {
    if (tally.checks == 0) return "No check ran";
    return std::to_string(tally.held) + " of " + std::to_string(tally.checks) +
           (tally.checks == 1 ? " check held" : " checks held");
}

void printProblems(Output& out, const Tally& tally) {
    for (const auto& problem : tally.problems) {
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

// Taps the labels in turn, as a user going deeper would; says what failed.
bool tapEach(device::App& app, const std::string& appName, const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        Json tapped = app.call({{"cmd", "tap"}, {"label", label}});
        if (!tapped.value("ok", false)) {
            std::cerr << "wendlow-sim: " << appName << ": " << tapped.value("error", "cannot tap " + label) << '\n';
            return false;
        }
    }
    return true;
}

int reportParseErrors(const std::vector<ParseError>& errors) {
    for (const auto& error : errors) std::cerr << error.what() << '\n';
    return 2;
}

}  // namespace

int runCommand(const Globals& globals, const std::vector<std::string>& files, bool json,
               const std::filesystem::path& frames) {
    std::vector<std::pair<std::string, std::vector<Step>>> scripts;
    std::vector<ParseError> errors;
    for (const auto& file : files) {
        Parsed parsed = parseFile(file);
        errors.insert(errors.end(), parsed.errors.begin(), parsed.errors.end());
        scripts.emplace_back(file, std::move(parsed.steps));
    }
    if (!errors.empty()) return reportParseErrors(errors);

    Output out(std::cout, globals.color && !json);
    out.setQuiet(json);
    catchInterrupts();
    Tally total;
    Json transcript = {{"files", Json::array()}};
    std::optional<device::Device> shared;
    for (const auto& [file, steps] : scripts) {
        if (interrupted) break;
        out.line(out.bold(file));
        // Each file gets a fresh device, so no file depends on what another left
        // behind; with --device they share the one the user asked for.
        std::optional<device::Device> own;
        device::Device* phone = nullptr;
        if (globals.deviceFolder) {
            if (!shared) shared.emplace(bootDevice(globals, true));
            phone = &*shared;
        } else {
            own.emplace(bootDevice(globals, true));
            phone = &*own;
        }
        Runner runner(*phone, out);
        runner.setStopFlag(&interrupted);
        runner.setFramesFolder(frames);
        std::vector<Outcome> outcomes = runner.runAll(steps);
        total.merge(runner.tally());
        transcript["files"].push_back(fileJson(file, outcomes, runner.tally()));
        out.line();
    }
    transcript["checks"] = total.checks;
    transcript["held"] = total.held;
    transcript["ok"] = total.problems.empty();
    if (json) {
        std::cout << transcript.dump(2) << '\n';
    } else if (total.problems.empty()) {
        out.line(out.green(summaryLine(total) + "."));
    } else {
        out.line(out.red(summaryLine(total) + ". What did not hold:"));
        printProblems(out, total);
    }
    return total.problems.empty() ? 0 : 1;
}

int demoCommand(const Globals& globals, bool json, const std::filesystem::path& pictures) {
    Parsed parsed = parseText(tourScript(), "tour");
    if (!parsed.errors.empty()) return reportParseErrors(parsed.errors);

    Output out(std::cout, globals.color && !json);
    out.setQuiet(json);
    out.line(out.bold("Wendlow, a guided tour"));
    out.line("A fresh simulated iPhone, the Wendlow package installed, and every feature tried by hand.");
    out.line(out.dim("Each step says what the finger did and what the phone showed; \xE2\x9C\x93 marks what held."));

    catchInterrupts();
    device::Device phone = bootDevice(globals, true);
    out.line(out.dim(globals.deviceFolder ? "The device is kept in " + phone.folder().string() + "."
                                          : "A fresh device in " + phone.folder().string() + ", removed at the end."));
    Runner runner(phone, out);
    runner.setStopFlag(&interrupted);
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
        if (features.empty()) features.push_back(Feature{"Start", 0, 0, {}});
        Feature& feature = features.back();
        if (outcome.isCheck() && outcome.status != Outcome::Status::Skipped) {
            ++feature.checks;
            if (outcome.status == Outcome::Status::Held) ++feature.held;
        }
        if (outcome.bad()) feature.problems.push_back(outcome);
    }

    const Tally& tally = runner.tally();
    if (json) {
        Json transcript = fileJson("tour", outcomes, tally);
        transcript["features"] = Json::array();
        for (const auto& f : features)
            transcript["features"].push_back(
                {{"feature", f.name}, {"checks", f.checks}, {"held", f.held}, {"ok", f.problems.empty()}});
        std::cout << transcript.dump(2) << '\n';
        return tally.problems.empty() ? 0 : 1;
    }

    if (!pictures.empty())
        out.line(out.dim("\n" + std::to_string(runner.picturesKept()) + " pictures of the tour in " + pictures.string()));
    out.line();
    out.line(out.bold("What held"));
    for (const auto& f : features) {
        if (f.checks == 0 && f.problems.empty()) continue;
        std::string counts = std::to_string(f.held) + "/" + std::to_string(f.checks);
        out.line("  " + (f.problems.empty() ? out.tick() : out.cross()) + " " + f.name + " " + out.dim("(" + counts + ")"));
    }
    out.line();
    if (tally.problems.empty()) {
        out.line(out.green(summaryLine(tally) + ". Everything Wendlow promises held on this device."));
        out.line(out.dim("Try it yourself: `wendlow-sim shell` (type help), or `wendlow-sim run examples/*.scenario`."));
        return 0;
    }
    out.line(out.red(summaryLine(tally) + ". What did not hold:"));
    printProblems(out, tally);
    return 1;
}

int shellCommand(const Globals& globals) {
    const bool terminal = isatty(STDIN_FILENO);
    Output out(std::cout, globals.color);
    catchInterrupts();
    device::Device phone = bootDevice(globals, true);
    Runner runner(phone, out);
    runner.setShowLocations(false);
    if (terminal) {
        out.line(out.bold("wendlow-sim shell") + " \xE2\x80\x94 a device in " + phone.folder().string());
        out.line("Type steps as in a scenario file (launch Notes, tap \"Groceries\", swipe-back, expect popped ...).");
        out.line("`help` lists them, `history` shows what you typed, `!N` runs line N again, `quit` leaves.");
    }
    std::vector<std::string> history;
    std::string line;
    int number = 0;
    for (;;) {
        if (terminal) {
            std::cout << out.bold("wendlow> ") << std::flush;
        }
        if (interrupted || !std::getline(std::cin, line) || interrupted) break;
        ++number;
        std::string trimmed = line;
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        if (trimmed.empty()) continue;
        if (trimmed == "quit" || trimmed == "exit") break;
        if (trimmed == "help" || trimmed == "?") {
            for (const auto& [form, words] : stepHelp()) {
                std::string padded = form.size() < 44 ? form + std::string(44 - form.size(), ' ') : form + "  ";
                out.line("  " + out.bold(padded) + words);
            }
            out.line("  " + out.bold("history") + ", " + out.bold("!N") + " (run line N again), " + out.bold("quit"));
            continue;
        }
        if (trimmed == "history") {
            for (size_t i = 0; i < history.size(); ++i) out.line("  " + std::to_string(i + 1) + "  " + history[i]);
            continue;
        }
        if (trimmed[0] == '!') {
            size_t n = 0;
            try {
                n = std::stoul(trimmed.substr(1));
            } catch (const std::exception&) {
            }
            if (n == 0 || n > history.size()) {
                out.line(out.red("no line " + trimmed.substr(1) + " in the history"));
                continue;
            }
            trimmed = history[n - 1];
            out.line(out.dim(trimmed));
        }
        history.push_back(trimmed);
        try {
            if (auto step = parseLine(trimmed, "shell", int(history.size()))) runner.run(*step);
        } catch (const ParseError& e) {
            std::string message = e.message;
            const std::string hint = "(try `wendlow-sim run --help` for the list)";
            if (auto at = message.find(hint); at != std::string::npos) message.replace(at, hint.size(), "(type help for the list)");
            out.line(out.red(message));
            history.pop_back();  // only steps that read go into the history
        }
    }
    if (terminal) std::cout << '\n';
    const Tally& tally = runner.tally();
    if (tally.checks) out.line(summaryLine(tally) + ".");
    return tally.problems.empty() ? 0 : 1;
}

int defaultsCommand(const Globals& globals, const std::string& action, const std::string& domain,
                    const std::optional<std::string>& key, const std::optional<std::string>& value,
                    const std::string& type) {
    device::Device phone = bootDevice(globals, false);
    if (action == "read") {
        Json content = phone.readDomain(domain);
        if (!key) {
            std::cout << (content.is_null() ? Json::object() : content).dump(4) << '\n';
            return 0;
        }
        if (!content.is_object() || !content.contains(*key)) {
            std::cerr << "wendlow-sim: " << domain << " has no key " << *key << '\n';
            return 1;
        }
        const Json& v = content[*key];
        std::cout << (v.is_string() ? v.get<std::string>() : v.dump(4)) << '\n';
        return 0;
    }
    if (action == "write") {
        if (!key || !value) {
            std::cerr << "wendlow-sim: defaults write needs DOMAIN KEY VALUE\n";
            return 2;
        }
        Json stored;
        if (type.empty()) {
            stored = parseValue(Token{*value, false});
        } else if (type == "string") {
            stored = *value;
        } else {
            stored = parseValue(Token{*value, false});
            bool fits = (type == "bool" && stored.is_boolean()) || (type == "int" && stored.is_number_integer()) ||
                        (type == "float" && stored.is_number()) || (type == "array" && stored.is_array()) ||
                        (type == "dict" && stored.is_object());
            if (!fits) {
                static const std::map<std::string, std::string> kinds = {
                    {"bool", "a boolean (true or false)"}, {"int", "an integer"}, {"float", "a number"},
                    {"array", "a JSON array such as [\"a\",\"b\"]"}, {"dict", "a JSON object such as {\"a\":1}"}};
                std::cerr << "wendlow-sim: '" << *value << "' is not " << kinds.at(type) << '\n';
                return 2;
            }
            if (type == "float") stored = stored.get<double>();
        }
        phone.writeDefault(domain, *key, stored);
        return 0;
    }
    if (action == "delete") {
        phone.deleteDefault(domain, key);
        return 0;
    }
    std::cerr << "wendlow-sim: defaults " << action << ": use read, write or delete\n";
    return 2;
}

int logCommand(const Globals& globals, bool follow) {
    device::Device phone = bootDevice(globals, false);
    // Lines are numbered across the log's rotations, so following it never skips or repeats one.
    std::uint64_t printed = 0;
    auto printNew = [&]() {
        for (const auto& line : phone.newLogLines(printed)) std::cout << line << '\n';
        std::cout << std::flush;
    };
    printNew();
    if (!follow) return 0;
    // Another wendlow-sim driving the same --device folder writes to this log.
    catchInterrupts();
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        printNew();
    }
    return 0;
}

int psCommand(const Globals& globals) {
    device::Device phone = bootDevice(globals, false);
    auto processes = phone.processes();
    size_t nameWidth = 4, idWidth = 9;
    for (const auto& p : processes) {
        nameWidth = std::max(nameWidth, p.name.size());
        idWidth = std::max(idWidth, p.bundleId.size());
    }
    std::cout << std::left << std::setw(8) << "PID" << std::setw(nameWidth + 2) << "NAME" << std::setw(idWidth + 2)
              << "BUNDLE ID" << "LAUNCH PATH\n";
    for (const auto& p : processes)
        std::cout << std::left << std::setw(8) << p.pid << std::setw(nameWidth + 2) << p.name
                  << std::setw(idWidth + 2) << (p.bundleId.empty() ? "-" : p.bundleId) << p.launchPath << '\n';
    if (processes.empty()) std::cout << "(no processes are running)\n";
    return 0;
}

int inspectCommand(const Globals& globals, const std::string& appName, const std::vector<std::string>& taps, bool json) {
    device::Device phone = bootDevice(globals, true);
    device::App app = phone.launch(appName);
    if (!tapEach(app, appName, taps)) return 1;
    Json answer = app.call({{"cmd", "inspect"}});
    if (!answer.value("ok", false)) {
        std::cerr << "wendlow-sim: " << appName << ": " << answer.value("error", "no answer to inspect") << '\n';
        return 1;
    }
    answer.erase("ok");
    if (json) {
        std::cout << answer.dump(2) << '\n';
        return 0;
    }
    Output out(std::cout, globals.color);
    const auto& info = app.info();
    out.line(out.bold(appName) + " (" + info.bundleId + ", pid " + std::to_string(info.pid) + ")");
    out.line(out.dim("  " + info.launchPath));
    printInspect(out, answer);
    return 0;
}

int screenshotCommand(const Globals& globals, const std::string& appName, const std::string& file,
                      const std::vector<std::string>& taps, const PictureOptions& options) {
    device::Device phone = bootDevice(globals, false);
    device::App app = phone.launch(appName);
    if (!tapEach(app, appName, taps)) return 2;
    Picture picture = takeScreenshot(app, file, options);
    std::cout << appName << ": wrote " << picture.file.string() << " (" << picture.width << " x " << picture.height
              << " pixels, " << picture.scale << " pixels a point)\n";
    return 0;
}

}  // namespace sim
