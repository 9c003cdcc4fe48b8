/*
 * Runs steps against a device and records an outcome for each. run passes an expectation to check
 * and any other step to act, turns an exception into an Error outcome and adds the result to
 * tally_. Actions that change the device, such as the pane steps, call beginAction first and
 * finish or settle last; between them these fill last_ with the screens and events that checks
 * read through needLast. mark_ holds the highest event sequence already taken, which is how events
 * are assigned to the step that caused them. Requests go through ask, which throws when the app
 * refuses or gives no answer.
 */
#include "Runner.h"

#include "RunnerParts.h"

#include <algorithm>

namespace sim {

namespace {

std::string statusName(Outcome::Status status) {
    switch (status) {
    case Outcome::Status::Done: return "done";
    case Outcome::Status::Held: return "held";
    case Outcome::Status::Failed: return "failed";
    case Outcome::Status::Error: return "error";
    case Outcome::Status::Skipped: return "skipped";
    }
    return "?";
}

}  // namespace

// A skipped check is not counted; a check that ended in Error is counted, but not as held. One
// held, one failed and one errored check give checks 3, held 1 and two problems.
void Tally::add(const Outcome& outcome) {
    if (outcome.isCheck() && outcome.status != Outcome::Status::Skipped) {
        ++checks;
        if (outcome.status == Outcome::Status::Held) ++held;
    }
    if (outcome.bad()) problems.push_back(outcome);
}

void Tally::merge(const Tally& other) {
    checks += other.checks;
    held += other.held;
    problems.insert(problems.end(), other.problems.begin(), other.problems.end());
}

Runner::Runner(device::Device& device, Output& out) : device_(device), out_(out) {
    // Steps past the events the device already has, so they are not told as part of the first
    // step.
    mark();
}

std::vector<Outcome> Runner::runAll(const std::vector<Step>& steps) {
    std::vector<Outcome> outcomes;
    bool stopped = false;
    for (const Step& step : steps) {
        // Looked at between steps, so a step under way finishes first or ends itself; stop_ is
        // null when no flag was set.
        if (!stopped && stop_ && *stop_) {
            stopped = true;
            out_.line(out_.yellow("  interrupted"));
        }
        if (stopped) {
            // Steps not run still get an outcome, which keeps the result as long as steps and in
            // its order. They bypass run, so tally_ does not see them.
            Outcome skipped;
            skipped.step = step;
            skipped.status = Outcome::Status::Skipped;
            outcomes.push_back(skipped);
            continue;
        }
        outcomes.push_back(run(step));
        if (outcomes.back().status == Outcome::Status::Error) stopped = true;
    }
    if (stopped) {
        size_t skipped = std::count_if(outcomes.begin(), outcomes.end(),
                                       [](const Outcome& o) { return o.status == Outcome::Status::Skipped; });
        if (skipped)
            out_.line(out_.dim(skipped == 1 ? "    (the step after it was not run)"
                                            : "    (the " + std::to_string(skipped) + " steps after it were not run)"));
    }
    return outcomes;
}

Outcome Runner::run(const Step& step) {
    Outcome outcome;
    outcome.step = step;
    try {
        if (step.kind == StepKind::Expect) check(step, outcome);
        else act(step, outcome);
        // Inside the try and after the step, so a step that threw leaves no picture; a check that
        // merely failed gets as far as this call.
        if (!picturesFolder_.empty()) keepPicture(step);
    } catch (const std::exception& e) {
        outcome.status = Outcome::Status::Error;
        outcome.said = e.what();
        out_.line("    " + out_.cross() + " " + out_.red((showLocations_ ? step.location() + ": " : "") + e.what()));
    }
    // Outside the try, so a step that threw is tallied as well.
    tally_.add(outcome);
    return outcome;
}

// ---- talking to the device -------------------------------------------------

device::App& Runner::requireApp() {
    if (!current_) throw StepError("no app is open yet (start one with `launch APP`)");
    if (!current_->running())
        throw StepError(nameOf(*current_) + " is not running any more (start it again with `launch`)");
    return *current_;
}

Json Runner::ask(device::App& app, Json request, std::chrono::milliseconds timeout) {
    Json answer = app.call(request, timeout);
    if (!answer.is_object()) throw StepError(nameOf(app) + " gave no answer to " + request.value("cmd", "?"));
    // A missing ok counts as a refusal. The app's own error text is used when there is one,
    // otherwise "refused" and the command.
    if (!answer.value("ok", false))
        throw StepError(nameOf(app) + ": " + answer.value("error", "refused " + request.value("cmd", "?")));
    return answer;
}

std::string Runner::appWords(const std::string& nameOrId) {
    for (const auto& app : device_.installedApps())
        if (app.bundleId == nameOrId || app.name == nameOrId) return app.name;
    return nameOrId;
}

std::string Runner::nameOf(device::App& app) {
    const auto& info = app.info();
    if (info.bundleId == "com.apple.Preferences") return "Settings";
    if (!info.bundleId.empty()) {
        std::string name = appWords(info.bundleId);
        // appWords gives its argument back when no installed app matches, so an equal result means
        // no name was found and info.name is used.
        if (name != info.bundleId) return name;
    }
    return info.name;
}

Screen Runner::screenOf(device::App& app) {
    Json answer = ask(app, {{"cmd", "screen"}});
    Screen screen;
    screen.title = text(answer, {"title"});
    if (answer.contains("stack") && answer["stack"].is_array())
        for (const auto& title : answer["stack"])
            screen.stack.push_back(title.is_string() ? title.get<std::string>() : title.dump());
    return screen;
}

bool Runner::rightToLeft(device::App& app) {
    // The pid is part of the cache key, so an app started again is asked anew while one process is
    // asked once.
    const std::string id = app.info().bundleId + "#" + std::to_string(app.info().pid);
    if (!layoutCache_.contains(id)) {
        Json hello = ask(app, {{"cmd", "hello"}});
        layoutCache_[id] = hello.value("layoutDirection", 0) == 1;
    }
    return layoutCache_[id].get<bool>();
}

void Runner::mark() {
    for (const auto& event : device_.events(mark_)) mark_ = std::max(mark_, event.sequence);
}

std::vector<device::Event> Runner::eventsSinceMark() {
    std::vector<device::Event> events;
    // mark_ moves in a second loop so that order does not matter: with mark_ at 10 and events 12
    // and 11, both are kept and mark_ ends at 12. Raised during this loop, it would drop 11. A
    // second call returns only what came later.
    for (auto& event : device_.events(mark_))
        if (event.sequence > mark_) events.push_back(std::move(event));
    for (const auto& event : events) mark_ = std::max(mark_, event.sequence);
    return events;
}

Json Runner::inspectCurrent() {
    return ask(requireApp(), {{"cmd", "inspect"}});
}

Json Runner::settingsState() {
    device::App settings = device_.settings();
    return ask(settings, {{"cmd", "settings.state"}});
}

Json Runner::settingsRows() {
    device::App settings = device_.settings();
    Json answer = ask(settings, {{"cmd", "settings.rows"}});
    return answer.contains("rows") ? answer["rows"] : Json::array();
}

Json Runner::findRow(const std::string& keyOrLabel, bool byLabel) {
    std::string choices;
    // Collects the names passed over on the way, so a miss can tell the user what the pane has.
    // The first match wins when names repeat.
    for (const auto& row : settingsRows()) {
        if (!byLabel && text(row, {"key"}) == keyOrLabel) return row;
        if (byLabel && text(row, {"label", "title"}) == keyOrLabel) return row;
        const std::string choice = byLabel ? text(row, {"label", "title"}) : text(row, {"key"});
        if (!choice.empty()) choices += (choices.empty() ? "" : ", ") + (byLabel ? "\"" + choice + "\"" : choice);
    }
    throw StepError("the pane has no row " + (byLabel ? inQuotes(keyOrLabel) : "with key " + keyOrLabel) +
                    (choices.empty() ? "" : (byLabel ? "; its rows: " : "; its keys: ") + choices));
}

// ---- one handler per step kind ---------------------------------------------

void Runner::act(const Step& step, Outcome& outcome) {
    switch (step.kind) {
    case StepKind::Section: return actSection(step, outcome);
    case StepKind::Note: return actNote(step, outcome);
    case StepKind::Wait: return actWait(step, outcome);
    case StepKind::DefaultsWrite: return actDefaultsWrite(step, outcome);
    case StepKind::DefaultsDelete: return actDefaultsDelete(step, outcome);
    case StepKind::Inspect: return actInspect(step, outcome);
    case StepKind::SettingsRows: return actSettingsRows(step, outcome);
    case StepKind::Launch: return actLaunch(step, outcome);
    case StepKind::SettingsOpen: return actSettingsOpen(step, outcome);
    case StepKind::Quit: return actQuit(step, outcome);
    case StepKind::Respring: return actRespring(step, outcome);
    case StepKind::Toggle:
    case StepKind::Choose:
    case StepKind::SettingsScroll:
    case StepKind::SettingsOpenRow:
    case StepKind::SettingsBack: return actPane(step, outcome);
    case StepKind::Tap:
    case StepKind::Drag:
    case StepKind::SwipeBack:
    case StepKind::EdgeSwipe:
    case StepKind::Scroll:
    case StepKind::Push: return actGesture(step, outcome);
    case StepKind::Screenshot: return actScreenshot(step, outcome);
    // run hands Expect steps to check, so one that arrives here ends in the error below, as does a
    // kind without a case.
    case StepKind::Expect: break;
    }
    throw StepError("this step cannot run here");
}

void Runner::check(const Step& step, Outcome& outcome) {
    // A Verdict starts as not held, so an expectation kind without a case would be told as failed.
    Verdict verdict;
    switch (step.expect) {
    case ExpectKind::Screen: verdict = checkScreen(step); break;
    case ExpectKind::Stack: verdict = checkStack(step); break;
    case ExpectKind::Popped: verdict = checkPopped(step); break;
    case ExpectKind::Pushed: verdict = checkPushed(step); break;
    case ExpectKind::Haptic: verdict = checkHaptic(step); break;
    case ExpectKind::Recognizer:
    case ExpectKind::EdgeRecognizer: verdict = checkRecognizer(step); break;
    case ExpectKind::Title: verdict = checkTitle(step); break;
    case ExpectKind::RespringButton: verdict = checkRespringButton(step); break;
    case ExpectKind::Row: verdict = checkRow(step); break;
    case ExpectKind::Default: verdict = checkDefault(step); break;
    case ExpectKind::Excluded: verdict = checkExcluded(step); break;
    case ExpectKind::Running: verdict = checkRunning(step); break;
    case ExpectKind::Log: verdict = checkLog(step); break;
    case ExpectKind::State: verdict = checkState(step); break;
    case ExpectKind::Startup: verdict = checkStartup(step); break;
    }

    outcome.status = verdict.held ? Outcome::Status::Held : Outcome::Status::Failed;
    outcome.said = verdict.want;
    outcome.seen = verdict.seen;
    outcome.expected = verdict.expected;
    outcome.observed = verdict.observed;
    if (verdict.held)
        out_.line("    " + out_.tick() + " " + verdict.want);
    else
        out_.line("    " + out_.cross() + " " + verdict.want + out_.red(" \xE2\x80\x94 saw: " + verdict.seen) +
                  (showLocations_ ? "  " + out_.dim("(" + step.location() + ")") : ""));
}

// ---- shared by the handlers ------------------------------------------------

void Runner::say(Outcome& outcome, const std::string& sentence) {
    // Stored whether or not it is printed: a quiet Output drops the line, but outcomeJson still
    // reads the sentence from the outcome.
    outcome.said = sentence;
    out_.line("  " + sentence);
}

void Runner::beginAction() {
    mark();
    // Until finish or settle fills last_ again it is invalid, so after an action that threw,
    // needLast refuses instead of handing out an older action's screens.
    last_ = LastAction{};
}

Runner::Arrival Runner::arrive(const std::function<device::App()>& open) {
    // The list must be made before open() runs, since open may start the app; taken later, its pid
    // would be in the list and started would be false.
    std::vector<int> runningBefore;
    for (const auto& p : device_.processes()) runningBefore.push_back(p.pid);
    Arrival arrival{open()};
    const int pid = arrival.app.info().pid;
    arrival.started = std::find(runningBefore.begin(), runningBefore.end(), pid) == runningBefore.end();
    // A process seen for the first time gets its start-up told, also one the respring started.
    arrival.firstSeen = std::find(described_.begin(), described_.end(), pid) == described_.end();
    if (arrival.firstSeen) described_.push_back(pid);
    current_ = arrival.app;
    return arrival;
}

Screen Runner::settle(device::App& app, Outcome& outcome) {
    Screen screen = screenOf(app);
    finish(screen, screen, outcome);
    return screen;
}

void Runner::finish(const Screen& before, const Screen& after, Outcome& outcome) {
    last_.valid = true;
    last_.before = before;
    last_.after = after;
    // eventsSinceMark moves the mark, so a second call would come back without these events; last_
    // and the outcome therefore share the one result.
    last_.events = eventsSinceMark();
    outcome.events = last_.events;
}

const Runner::LastAction& Runner::needLast(const Step& step) const {
    if (!last_.valid) throw StepError("there is no finished step before `" + step.source + "` for it to check");
    return last_;
}

Json outcomeJson(const Outcome& outcome) {
    Json j = {{"file", outcome.step.file}, {"line", outcome.step.line}, {"step", outcome.step.source},
              {"status", statusName(outcome.status)}};
    if (outcome.isCheck()) {
        j["expected"] = outcome.expected;
        j["seen"] = outcome.observed;
        j["expectedWords"] = outcome.said;
        j["seenWords"] = outcome.seen;
    } else if (!outcome.said.empty()) {
        // An action's words go under "error" or "said" by its status; a skipped step has none and
        // gets neither key.
        j[outcome.status == Outcome::Status::Error ? "error" : "said"] = outcome.said;
    }
    if (outcome.isCheck() && outcome.status == Outcome::Status::Error) j["error"] = outcome.said;
    if (!outcome.events.empty()) {
        j["events"] = Json::array();
        for (const auto& e : outcome.events)
            j["events"].push_back({{"sequence", e.sequence}, {"kind", e.kind}, {"process", e.process}, {"text", e.text}});
    }
    return j;
}

}  // namespace sim
