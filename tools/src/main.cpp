// wendlow-sim: boots a simulated iPhone, installs the Wendlow build into it and
// drives it the way a person would, saying what happened at each step.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "Scenario.h"

namespace fs = std::filesystem;

namespace {

// The build this binary belongs to: <build>/bin/wendlow-sim, when that folder
// is a build tree; else the one it was configured in.
fs::path defaultBuildDir() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"wendlow-sim: a simulated iPhone with Wendlow installed.\n"
                 "Every command starts from a fresh device unless --device names a folder to keep."};
    app.name("wendlow-sim");
    app.require_subcommand(1);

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
    app.add_flag("--no-color", noColor, "Plain output, no colour")->excludes(colorFlag);

    bool json = false;

    auto* demo = app.add_subcommand("demo", "A guided tour of every feature on a fresh device; exits 1 if anything did not hold");
    demo->add_flag("--json", json, "Print the transcript as JSON");
    std::string picturesFolder;
    demo->add_option("--pictures", picturesFolder, "Keep a picture of the screen after every step in DIR")
        ->type_name("DIR");

    std::vector<std::string> files;
    auto* run = app.add_subcommand("run", "Run scenario files; exits 1 when an expectation fails, 2 on a bad file");
    run->add_option("FILE", files, "Scenario files")->required()->check(CLI::ExistingFile);
    run->add_flag("--json", json, "Print the transcript as JSON (steps, outcomes, events)");
    std::string framesFolder;
    run->add_option("--frames", framesFolder,
                    "Keep a picture of every touch of each drag, swipe-back and edge-swipe, in a folder per "
                    "gesture inside DIR, with a strip of them all")
        ->type_name("DIR");
    run->footer(stepList() +
                "\nEach file runs on a fresh device (with --device, all share that one).\n"
                "A failed expectation is reported and the rest of the file still runs; a step the device\n"
                "refuses ends that file. Exit status: 0 when everything held, 1 when something did not,\n"
                "2 when a line cannot be read (then nothing runs: every bad line is listed as FILE:LINE).");

    auto* shell = app.add_subcommand("shell", "Type scenario steps by hand, with history");
    shell->footer(stepList());

    std::string action, domain, key, value, type;
    auto* defaults = app.add_subcommand("defaults", "Read, write or delete preferences on the device, like `defaults`");
    defaults->add_option("ACTION", action, "read, write or delete")->required()->check(CLI::IsMember({"read", "write", "delete"}));
    defaults->add_option("DOMAIN", domain, "Preference domain, e.g. com.mavrello.wendlow")->required();
    defaults->add_option("KEY", key, "Key in the domain");
    defaults->add_option("VALUE", value, "Value to write: true/false, a number, [\"a\",\"b\"], or text");
    defaults->add_option("--type", type, "Take VALUE as this type")
        ->check(CLI::IsMember({"string", "bool", "int", "float", "array", "dict"}));
    defaults->footer("Examples:\n  wendlow-sim --device ~/phone defaults read com.mavrello.wendlow\n"
                     "  wendlow-sim --device ~/phone defaults write com.mavrello.wendlow hapticFeedbackStrength 2");

    bool follow = false;
    auto* log = app.add_subcommand("log", "Show the device's system log");
    log->add_flag("-f,--follow", follow, "Keep printing new lines until interrupted");

    auto* ps = app.add_subcommand("ps", "List the device's running processes");

    std::string inspectApp;
    auto* inspect = app.add_subcommand(
        "inspect", "Start APP and show its view controller stack, the recognizers on each view, the attached "
                   "properties and what start-up installed");
    inspect->add_option("APP", inspectApp, "App name or bundle identifier, e.g. Notes")->required();
    std::vector<std::string> inspectTaps;
    inspect->add_option("--tap", inspectTaps, "Tap this label first (repeat to go deeper), e.g. --tap Groceries")
        ->type_name("LABEL");
    inspect->add_flag("--json", json, "Print the answer as JSON");

    std::string shotApp, shotFile;
    std::vector<std::string> shotTaps;
    sim::PictureOptions shotOptions;
    bool noChrome = false;
    auto* screenshot = app.add_subcommand("screenshot", "Write a PNG of what APP shows now, as the phone draws it");
    screenshot->add_option("APP", shotApp, "App name or bundle identifier, e.g. Notes or Settings")->required();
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    if (!deviceFolder.empty()) globals.deviceFolder = fs::absolute(deviceFolder);
    globals.buildDir = buildDir.empty() ? defaultBuildDir() : fs::absolute(buildDir);
    globals.color = color || (!noColor && isatty(STDOUT_FILENO));
    // The device's processes read it when they start; they inherit it from us.
    if (app.count("--feedback-level")) setenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL", std::to_string(feedbackLevel).c_str(), 1);

    try {
        auto folder = [](const std::string& text) { return text.empty() ? fs::path() : fs::absolute(text); };
        if (*demo) return sim::demoCommand(globals, json, folder(picturesFolder));
        if (*run) return sim::runCommand(globals, files, json, folder(framesFolder));
        if (*shell) return sim::shellCommand(globals);
        if (*defaults) {
            auto opt = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
            return sim::defaultsCommand(globals, action, domain, opt(key), opt(value), type);
        }
        if (*log) return sim::logCommand(globals, follow);
        if (*ps) return sim::psCommand(globals);
        if (*inspect) return sim::inspectCommand(globals, inspectApp, inspectTaps, json);
        shotOptions.chrome = !noChrome;
        if (*screenshot) return sim::screenshotCommand(globals, shotApp, shotFile, shotTaps, shotOptions);
    } catch (const std::exception& e) {
        std::cerr << "wendlow-sim: " << e.what() << '\n';
        return 2;
    }
    return 2;
}
