// Steps that act on the device as a whole or on an app without touching its
// screen: headings and notes, waits, defaults, inspect, launch, quit, respring.
#include "Runner.h"

#include "InspectPrinter.h"
#include "RunnerParts.h"
#include "Session.h"
#include "device/Waits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace sim {

// A heading stands after an empty line. The text goes into outcome.said directly, because the
// styled line is printed here.
void Runner::actSection(const Step& step, Outcome& outcome) {
    out_.line();
    out_.line(out_.bold(out_.cyan("\xE2\x96\xB8 " + step.text)));  // ▸
    outcome.said = step.text;
}

void Runner::actNote(const Step& step, Outcome& outcome) {
    out_.line(out_.dim("  " + step.text));
    outcome.said = step.text;
}

void Runner::actWait(const Step& step, Outcome& outcome) {
    // Ctrl-C ends a long wait at once rather than the step after it.
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once on the steady clock, so neither early wake-ups nor a change of
    // the system time alter the length of the wait. Fractions of a second work; zero or less skips
    // the loop.
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.seconds));
    const auto stopped = [this] { return stop_ && *stop_; };
    for (auto now = Clock::now(); now < until && !stopped(); now = Clock::now()) {
        // With a descriptor the wait sleeps until the deadline or until the descriptor becomes
        // readable, and the loop condition then looks at the flag. Without one it looks at the
        // flag at least every 50 ms; the minimum keeps the last nap from running over, so 0.12 s
        // is slept as about 50, 50 and 20 ms.
        if (stopDescriptor_ >= 0) device::waitReadable({stopDescriptor_}, until);
        else std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), until - now));
    }
    outcome.events = eventsSinceMark();
    char words[64];
    // The flag is read again here, since the loop ends the same way for a full wait and for an
    // interrupted one.
    if (stop_ && *stop_)
        std::snprintf(words, sizeof words, "the wait of %g s was cut short", step.seconds);
    else
        std::snprintf(words, sizeof words, "waited %g s", step.seconds);
    say(outcome, words);
}

void Runner::actDefaultsWrite(const Step& step, Outcome& outcome) {
    device_.writeDefault(step.domain, step.key, step.value);
    say(outcome, "Defaults: stored " + storedWords(step.key, step.value) + " in " + step.domain);
}

void Runner::actDefaultsDelete(const Step& step, Outcome& outcome) {
    // No key means the whole domain: an empty key is passed on as nullopt, and the sentence below
    // makes the same distinction.
    device_.deleteDefault(step.domain, step.key.empty() ? std::nullopt : std::optional<std::string>(step.key));
    say(outcome, "Defaults: " + (step.key.empty() ? "removed the domain " + step.domain
                                                  : "removed " + step.key + " from " + step.domain));
}

void Runner::actInspect(const Step&, Outcome& outcome) {
    device::App& app = requireApp();
    // The report is fetched before anything is said, so a failing inspect does not leave a heading
    // without a report under it.
    Json report = inspectCurrent();
    say(outcome, nameOf(app) + " (" + app.info().bundleId + ", pid " + std::to_string(app.info().pid) + ")");
    printInspect(out_, report);
}

void Runner::actLaunch(const Step& step, Outcome& outcome) {
    beginAction();
    // The launch is handed over as a callable, so arrive decides when it runs and can tell from
    // both sides of it whether the app was started, was already running or only came to the front.
    Arrival arrival = arrive([&] { return device_.launch(findInstalledApp(device_, step.app).bundleId); });
    device::App& app = arrival.app;
    std::string sentence = nameOf(app);
    // Launching Settings does not count as having the pane open, and actRespring looks for the
    // button only while this flag is set.
    if (app.info().bundleId == "com.apple.Preferences") paneOpen_ = false;
    sentence += arrival.started ? ": started" : arrival.firstSeen ? ": running" : ": brought to the front";
    // The title is read from the settled screen, and is left out of the sentence when it is empty.
    Screen screen = settle(app, outcome);
    if (!screen.title.empty()) sentence += " on " + inQuotes(screen.title);
    // The start-up result is asked for only when the app is first seen; bringing it to the front
    // again does not repeat it.
    if (arrival.firstSeen) {
        Json report = ask(app, {{"cmd", "startup"}});
        sentence += " \xE2\x80\x94 " + startupWords(report.value("outcome", std::string("unknown")));
    }
    say(outcome, sentence);
}

void Runner::actQuit(const Step& step, Outcome& outcome) {
    beginAction();
    std::string target = step.app;
    // Without a name the step means the current app; the bundle id is copied, because current_ may
    // be reset below.
    if (target.empty()) target = requireApp().info().bundleId;
    std::string name = appWords(target);
    device_.terminate(target);
    // The step may have given a bundle id or a name, so both are compared. Quitting some other app
    // leaves current_ as it is.
    if (current_ && (current_->info().bundleId == target || nameOf(*current_) == name)) current_.reset();
    outcome.events = eventsSinceMark();
    say(outcome, name + ": quit");
}

void Runner::actRespring(const Step&, Outcome& outcome) {
    beginAction();
    // The pid from before the respring is what lets waitForSpringBoard tell the new process from
    // the old one.
    int springBoardPid = 0;
    for (const auto& p : device_.processes())
        if (p.name == "SpringBoard") springBoardPid = p.pid;
    bool tapped = false;
    if (paneOpen_) {
        Json state = settingsState();
        if (state.value("respringButtonShown", false)) {
            device::App settings = device_.settings();
            // The pane ends itself with the rest of the user interface; an
            // answer that never comes is what a respring looks like from here.
            try {
                settings.call({{"cmd", "settings.respring"}}, std::chrono::seconds(5));
            } catch (const std::exception&) {
            }
            // This wait decides whether the tap worked: the call above may fail either way, and a
            // SpringBoard that does not return within 15 seconds becomes a StepError.
            waitForSpringBoard(springBoardPid);
            tapped = true;
        }
    }
    // With the pane closed or its button hidden, the device is told to respring directly.
    if (!tapped) device_.respring();
    // Every app has ended, so the current app, the open pane and the cached layouts describe
    // processes that no longer exist.
    current_.reset();
    paneOpen_ = false;
    layoutCache_ = Json::object();
    outcome.events = eventsSinceMark();
    int pid = 0;
    for (const auto& p : device_.processes())
        if (p.name == "SpringBoard") pid = p.pid;
    say(outcome, std::string(tapped ? "Settings: tapped Respring \xE2\x80\x94 " : "Respring: ") +
                     "SpringBoard restarted (pid " + std::to_string(pid) + "), every app ended");
}

void Runner::waitForSpringBoard(int previousPid) {
    // The supervisor answers once the new SpringBoard does: no polling here.
    if (!device_.waitForProcess("SpringBoard", previousPid, std::chrono::seconds(15)))
        throw StepError("SpringBoard did not come back after the respring");
}

}  // namespace sim
