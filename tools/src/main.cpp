// wendlow-sim: boots a simulated iPhone, installs the Wendlow build into it and
// drives it the way a person would, saying what happened at each step.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Scenario.h"
#include "Session.h"

namespace fs = std::filesystem;

namespace {

// The build this binary belongs to: <build>/bin/wendlow-sim, when that folder
// is a build tree; else the one it was configured in.
fs::path defaultBuildDir() {
    std::error_code error;
    // The link names the running binary itself, however it was started; if it cannot be read, the
    // configured folder is used.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // Two steps up: /b/bin/wendlow-sim gives /b/bin, then /b. CMakeCache.txt marks a build
        // tree, so a binary copied to /usr/bin, where /usr has no such file, falls through to the
        // configured folder.
        fs::path build = self.parent_path().parent_path();
        if (fs::exists(build / "CMakeCache.txt", error)) return build;
    }
    return WENDLOW_BUILD_DIR;
}

std::string stepList() {
    std::string text = "Steps, one a line (# starts a comment):\n";
    for (const auto& [form, words] : sim::stepHelp()) text += "  " + form + "\n      " + words + "\n";
    return text;
}

constexpr const char* kExitStatuses =
    "Exit status, the same for every command:\n"
    "  0    everything held (or the command did what it was asked)\n"
    "  1    an expectation did not hold; for defaults, the domain or key does not exist\n"
    "  2    bad input: an unknown app, label, row, file, option or command\n"
    "  130  interrupted (Ctrl-C or SIGTERM); it says how many steps were not run\n"
    "With --json every command prints JSON on standard output, errors included.";

// macOS's `defaults` spells its options with one dash; CLI11 wants two.
std::vector<std::string> withDefaultsSpellings(int argc, char** argv) {
    // argv[0] is left out: the parser is given only the words after the program name.
    std::vector<std::string> args(argv + 1, argv + argc);
    bool inDefaults = false;
    // Words before `defaults` stay as typed; the rewriting starts there, because elsewhere a word
    // such as -int has no special meaning.
    for (auto& a : args) {
        if (a == "defaults") inDefaults = true;
        if (!inDefaults) continue;
        // Adds the second dash: -array-add becomes --array-add, which no longer equals any
        // spelling tested below.
        if (a == "-array-add" || a == "-array-remove") a = "-" + a;
        // Option and type become one word, -int turning into --type=int, so in `-int 2` the 2
        // stays a word of its own and is taken as the VALUE.
        for (const char* type : {"string", "bool", "int", "float", "array", "dict"})
            if (a == std::string("-") + type) a = std::string("--type=") + type;
    }
    return args;
}

}  // namespace

// Three stages: declare the options, parse, then hand over to one command function whose return
// value becomes the exit status. The variables bound with add_option are filled only by
// app.parse(), so they are read after it.
int main(int argc, char** argv) {
    CLI::App app{"wendlow-sim: a simulated iPhone with Wendlow installed.\n"
                 "Every command starts from a fresh device unless --device names a folder to keep; a kept device\n"
                 "stays up between commands, and its build is installed again only when it changed."};
    app.name("wendlow-sim");
    // Exactly one subcommand: none is a parse error, which the first catch turns into exit 2. The
    // dispatch at the end counts on it.
    app.require_subcommand(1);
    // Options of the whole program also after the command: `run --device D x.scenario`.
    app.fallthrough();
    app.footer(kExitStatuses);

    sim::Globals globals;
    std::string deviceFolder, buildDir;
    bool color = false, noColor = false;
    app.add_option("--device", deviceFolder, "Keep the device in DIR and reuse it (default: a fresh temporary one)")
        ->type_name("DIR");
    app.add_option("--build-dir", buildDir, "The build to install (default: the build this program is part of)")
        ->type_name("DIR");
    int feedbackLevel = 0;
    app.add_option("--feedback-level", feedbackLevel,
                   "The phone's haptic support: 2 plays impact taps (the default), 1 system sounds as on older "
                   "iPhones, 0 nothing (for a fresh device, or a --device that is not running yet)")
        ->check(CLI::Range(0, 3));
    auto* colorFlag = app.add_flag("--color", color, "Colour the output");
    // Giving both flags is a parse error, so the choice of colour below never has to weigh one
    // against the other.
    app.add_flag("--no-color", noColor, "Plain output, no colour")->excludes(colorFlag);
    app.add_flag("--json", globals.json, "Print JSON on standard output, errors included");

    auto* demo = app.add_subcommand("demo", "A guided tour of every feature on a fresh device; exits 1 if anything did not hold");
    std::string picturesFolder;
    demo->add_option("--pictures", picturesFolder, "Keep a picture of the screen after every step in DIR")
        ->type_name("DIR");

    std::vector<std::string> files;
    auto* run = app.add_subcommand("run", "Run scenario files; exits 1 when an expectation fails, 2 on a bad file");
    // A missing file is refused during the parse, before any device is booted.
    run->add_option("FILE", files, "Scenario files")->required()->check(CLI::ExistingFile);
    std::string framesFolder;
    run->add_option("--frames", framesFolder,
                    "Keep a picture of every touch of each drag, swipe-back and edge-swipe, in a folder per "
                    "gesture inside DIR, with a strip of them all")
        ->type_name("DIR");
    run->footer(stepList() +
                "\nEach file runs on a fresh device (with --device, all share that one, as it is).\n"
                "A failed expectation is reported and the rest of the file still runs; a step the device\n"
                "refuses ends that file. Exit status: 0 when everything held, 1 when something did not,\n"
                "2 when a line cannot be read (then nothing runs: every bad line is listed as FILE:LINE)\n"
                "or a step could not be done (an unknown app, label or row), 130 when interrupted.");

    auto* shell = app.add_subcommand("shell", "Type scenario steps by hand, with line editing and history");
    shell->footer(stepList() + "\n`quit [APP]` ends an app, as in a scenario; `exit` or Ctrl-D leaves the shell.");

    auto* boot = app.add_subcommand("boot", "Start the device in --device DIR (made and installed when new)");
    auto* shutdownCmd = app.add_subcommand("shutdown", "End every process of the device in --device DIR; its files stay");
    auto* erase = app.add_subcommand("erase", "Shut the device in --device DIR down and make it new: no package, "
                                              "preferences or log");
    auto* install = app.add_subcommand("install", "Put this build's package on the device in --device DIR (again "
                                                  "only when it changed)");
    bool forceInstall = false;
    install->add_flag("--force", forceInstall, "Install even when nothing changed (the device's processes restart)");
    auto* apps = app.add_subcommand("apps", "List the installed apps: names, bundle ids and kinds");
    // Shared by launch, terminate, inspect and screenshot; one variable is enough because only one
    // subcommand runs.
    std::string appName;
    auto* launch = app.add_subcommand("launch", "Start APP, or say that it runs already");
    launch->add_option("APP", appName, "App name or bundle identifier, e.g. Notes")->required();
    auto* terminate = app.add_subcommand("terminate", "End APP");
    terminate->add_option("APP", appName, "App name or bundle identifier")->required();
    std::string program;
    std::vector<std::string> programArgs;
    auto* spawn = app.add_subcommand("spawn", "Run a device program, e.g. `spawn killall backboardd`; exits with its status");
    spawn->add_option("PROGRAM", program, "A device path or a name in the device's PATH")->required();
    spawn->add_option("ARGS", programArgs, "Its arguments");
    // Words that are not options of this program are meant for the device program: the parser
    // leaves them alone, and remaining() collects them below.
    spawn->prefix_command();

    sim::DefaultsArgs defaultsArgs;
    auto* defaults = app.add_subcommand("defaults", "Read, write or delete preferences on the device, like `defaults`");
    defaults->add_option("ACTION", defaultsArgs.action, "read, write, delete, domains, export or import")
        ->required()
        ->check(CLI::IsMember({"read", "write", "delete", "domains", "export", "import"}));
    defaults->add_option("WORDS", defaultsArgs.words, "DOMAIN [KEY [VALUE...]], or DOMAIN FILE for export and import");
    // Also the target of the rewritten one-dash types: -int arrives here as --type=int. The list
    // matches the one in withDefaultsSpellings, so a type added to one has to be added to the
    // other.
    defaults->add_option("--type", defaultsArgs.type, "Take VALUE as this type (also -int, -bool, -string, ...)")
        ->check(CLI::IsMember({"string", "bool", "int", "float", "array", "dict"}));
    defaults->add_flag("--array-add", defaultsArgs.arrayAdd, "Add the VALUEs to the list at KEY (also -array-add)");
    defaults->add_flag("--array-remove", defaultsArgs.arrayRemove, "Remove the VALUEs from the list at KEY (also -array-remove)");
    defaults->footer("Examples:\n  wendlow-sim --device ~/phone defaults read com.mavrello.wendlow\n"
                     "  wendlow-sim --device ~/phone defaults write com.mavrello.wendlow hapticFeedbackStrength -int 2\n"
                     "  wendlow-sim --device ~/phone defaults write com.mavrello.wendlow blacklistedApps -array-add com.example.notes\n"
                     "  wendlow-sim --device ~/phone defaults export com.mavrello.wendlow saved.plist\n"
                     "Dates read as ISO 8601 in UTC (2026-01-01T00:00:00Z) and data as hex (<0a1b2c>), also with "
                     "--json; a write keeps every value it does not change as the file holds it.\n"
                     "A domain or key that does not exist is said so, and the command exits 1.");

    sim::LogFilter logFilter;
    auto* log = app.add_subcommand("log", "Show the device's system log");
    log->add_flag("-f,--follow", logFilter.follow, "Keep printing new lines until interrupted");
    log->add_option("--process", logFilter.process, "Only what this process wrote, e.g. Notes or launchd")
        ->type_name("NAME");
    log->add_option("--grep", logFilter.grep, "Only entries that hold TEXT")->type_name("TEXT");

    auto* ps = app.add_subcommand("ps", "List the device's running processes");

    auto* inspect = app.add_subcommand(
        "inspect", "Describe APP as it is now (starting it only when it is not running): its view controller "
                   "stack, the recognizers on each view, the attached properties and what start-up installed");
    inspect->add_option("APP", appName, "App name or bundle identifier, e.g. Notes")->required();
    // Repeated --tap options append in the order given, so the labels lead from one screen to the
    // next.
    std::vector<std::string> inspectTaps;
    inspect->add_option("--tap", inspectTaps, "Tap this label first (repeat to go deeper), e.g. --tap Groceries")
        ->type_name("LABEL");

    std::string shotFile;
    std::vector<std::string> shotTaps;
    sim::PictureOptions shotOptions;
    // The flag is worded as a negation, so it is kept apart and turned round into
    // shotOptions.chrome after the parse.
    bool noChrome = false;
    auto* screenshot = app.add_subcommand("screenshot", "Write a PNG of what APP shows now, as the phone draws it");
    screenshot->add_option("APP", appName, "App name or bundle identifier, e.g. Notes or Settings")->required();
    screenshot->add_option("FILE", shotFile, "Where to write the picture, e.g. notes.png")->required();
    screenshot->add_option("--tap", shotTaps, "Tap this label first (repeat to go deeper), e.g. --tap Wendlow")
        ->type_name("LABEL");
    screenshot->add_option("--scale", shotOptions.scale, "Pixels a point (default 3, as on the phone)")
        ->check(CLI::Range(0.25, 4.0));
    screenshot->add_flag("--no-chrome", noChrome, "Leave out the status bar and the home indicator: the app alone");
    screenshot->footer("Examples:\n  wendlow-sim screenshot Settings pane.png --tap Wendlow\n"
                       "  wendlow-sim --device ~/phone screenshot Notes notes.png");

    // Added last, so only the top level offers it.
    app.set_help_all_flag("--help-all", "Show the help of every command");

    std::vector<std::string> args = withDefaultsSpellings(argc, argv);
    // Session writes this line into the folder's note for a command that waits. It is built from
    // the rewritten words, so `-int 2` appears as `--type=int 2`.
    for (const auto& a : args) globals.commandLine += (globals.commandLine.empty() ? "" : " ") + a;
    try {
        // CLI11's vector overload takes its words from the back, so the first word has to be last.
        // A copy is used because the parse consumes it and the handler below still searches args.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help and --help-all also arrive as a ParseError, with code 0; app.exit prints the help
        // and returns 0.
        if (e.get_exit_code() == 0) return app.exit(e);
        // --json may not have been reached by the parser; look for it by hand.
        for (const auto& a : args)
            if (a == "--json") globals.json = true;
        if (globals.json) return sim::fail(globals, sim::kBadInput, e.what());
        // Prints the message; its return value is dropped because CLI11 has exit codes of its own,
        // and bad input here is 2.
        app.exit(e);
        return sim::kBadInput;
    }

    // A relative name is fixed against the folder the program was started in: `--device phone` in
    // /home/me becomes /home/me/phone. Without the option deviceFolder stays unset, which means a
    // temporary device.
    if (!deviceFolder.empty()) globals.deviceFolder = fs::absolute(deviceFolder);
    globals.buildDir = buildDir.empty() ? defaultBuildDir() : fs::absolute(buildDir);
    // --color wins even over --json and a pipe. Otherwise colour needs a terminal on standard
    // output and neither --no-color nor --json, so `run x.scenario > out.txt` stays plain.
    globals.color = color || (!noColor && !globals.json && isatty(STDOUT_FILENO));
    // The device's processes read it when they start; they inherit it from us.
    if (app.count("--feedback-level")) setenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL", std::to_string(feedbackLevel).c_str(), 1);

    try {
        // An empty path stands for an option not given, so it is passed on instead of being made
        // absolute.
        auto folder = [](const std::string& text) { return text.empty() ? fs::path() : fs::absolute(text); };
        // A subcommand converts to true when the parser met it. With exactly one per run, the
        // order of these tests makes no difference.
        if (*demo) return sim::demoCommand(globals, folder(picturesFolder));
        if (*run) return sim::runCommand(globals, files, folder(framesFolder));
        if (*shell) return sim::shellCommand(globals);
        if (*boot) return sim::bootCommand(globals);
        if (*shutdownCmd) return sim::shutdownCommand(globals);
        if (*erase) return sim::eraseCommand(globals);
        if (*install) return sim::installCommand(globals, forceInstall);
        if (*apps) return sim::appsCommand(globals);
        if (*launch) return sim::launchCommand(globals, appName);
        if (*terminate) return sim::terminateCommand(globals, appName);
        if (*spawn) {
            std::vector<std::string> rest = spawn->remaining();
            programArgs.insert(programArgs.end(), rest.begin(), rest.end());
            return sim::spawnCommand(globals, program, programArgs);
        }
        if (*defaults) return sim::defaultsCommand(globals, defaultsArgs);
        if (*log) return sim::logCommand(globals, logFilter);
        if (*ps) return sim::psCommand(globals);
        if (*inspect) return sim::inspectCommand(globals, appName, inspectTaps);
        shotOptions.chrome = !noChrome;
        if (*screenshot) return sim::screenshotCommand(globals, appName, shotFile, shotTaps, shotOptions);
    } catch (const std::exception& e) {
        // BadInput and every other std::exception end here alike, with exit 2, as JSON or plain
        // text according to globals.json. A failed expectation has status 1 and so has to come
        // back as a return value.
        return sim::fail(globals, sim::kBadInput, e.what());
    }
    // Every subcommand declared above has its branch, so this only closes the function; a new
    // subcommand without one would end here with 2.
    return sim::kBadInput;
}
