#include "Runner.h"

#include "InspectPrinter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

namespace sim {

namespace {

constexpr const char* kDomain = "com.mavrello.wendlow";
// The simulated screen in points, unless the app says otherwise.
constexpr double kDefaultWidth = 375, kDefaultHeight = 812;

struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string onOff(bool on) { return on ? "on" : "off"; }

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

// What the pane's title shows: the icon once it is the more opaque of the two.
std::string titleShown(const Json& state) {
    double icon = 0, label = 1;
    if (state.contains("iconView") && state["iconView"].is_object()) icon = state["iconView"].value("alpha", 0.0);
    if (state.contains("titleLabelAlpha") && state["titleLabelAlpha"].is_number()) label = state["titleLabelAlpha"];
    return icon > label ? "icon" : "name";
}

std::string text(const Json& object, std::initializer_list<const char*> keys) {
    if (!object.is_object()) return {};
    for (const char* key : keys)
        if (object.contains(key) && object[key].is_string()) return object[key].get<std::string>();
    return {};
}

}  // namespace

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
    mark();
}

std::vector<Outcome> Runner::runAll(const std::vector<Step>& steps) {
    std::vector<Outcome> outcomes;
    bool stopped = false;
    for (const Step& step : steps) {
        if (!stopped && stop_ && *stop_) {
            stopped = true;
            out_.line(out_.yellow("  interrupted"));
        }
        if (stopped) {
            Outcome skipped{step, Outcome::Status::Skipped, {}, {}, {}};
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
    Outcome outcome{step, Outcome::Status::Done, {}, {}, {}};
    try {
        if (step.kind == StepKind::Expect) check(step, outcome);
        else act(step, outcome);
    } catch (const std::exception& e) {
        outcome.status = Outcome::Status::Error;
        outcome.said = e.what();
        out_.line("    " + out_.cross() + " " + out_.red((showLocations_ ? step.location() + ": " : "") + e.what()));
    }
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

Json Runner::ask(device::App& app, Json request) {
    Json answer = app.call(request);
    if (!answer.is_object()) throw StepError(nameOf(app) + " gave no answer to " + request.value("cmd", "?"));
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
    for (const auto& row : settingsRows()) {
        if (!byLabel && text(row, {"key"}) == keyOrLabel) return row;
        if (byLabel && text(row, {"label", "title"}) == keyOrLabel) return row;
    }
    throw StepError("the pane has no row " + (byLabel ? inQuotes(keyOrLabel) : "with key " + keyOrLabel));
}

// ---- actions ---------------------------------------------------------------

void Runner::act(const Step& step, Outcome& outcome) {
    auto say = [&](const std::string& sentence) {
        outcome.said = sentence;
        out_.line("  " + sentence);
    };

    switch (step.kind) {
    case StepKind::Section:
        out_.line();
        out_.line(out_.bold(out_.cyan("\xE2\x96\xB8 " + step.text)));  // ▸
        outcome.said = step.text;
        return;
    case StepKind::Note:
        out_.line(out_.dim("  " + step.text));
        outcome.said = step.text;
        return;
    case StepKind::Wait:
        std::this_thread::sleep_for(std::chrono::duration<double>(step.seconds));
        outcome.events = eventsSinceMark();
        {
            char words[32];
            std::snprintf(words, sizeof words, "waited %g s", step.seconds);
            say(words);
        }
        return;
    case StepKind::DefaultsWrite:
        device_.writeDefault(step.domain, step.key, step.value);
        say("Defaults: stored " + storedWords(step.key, step.value) + " in " + step.domain);
        return;
    case StepKind::DefaultsDelete:
        device_.deleteDefault(step.domain, step.key.empty() ? std::nullopt : std::optional<std::string>(step.key));
        say("Defaults: " + (step.key.empty() ? "removed the domain " + step.domain
                                             : "removed " + step.key + " from " + step.domain));
        return;
    case StepKind::Inspect: {
        device::App& app = requireApp();
        Json report = inspectCurrent();
        say(nameOf(app) + " (" + app.info().bundleId + ", pid " + std::to_string(app.info().pid) + ")");
        printInspect(out_, report);
        return;
    }
    case StepKind::SettingsRows: {
        if (!paneOpen_) throw StepError("the Wendlow pane is not open (use `settings open` first)");
        device::App settings = device_.settings();
        Json answer = ask(settings, {{"cmd", "settings.rows"}});
        Json rows = answer.value("rows", Json::array());
        say("Settings: " + inQuotes(text(answer, {"title"})) + " shows " + std::to_string(rows.size()) + " rows");
        for (const auto& row : rows) {
            std::string label = text(row, {"label"});
            if (row.value("row", 0) < 0) {
                if (!label.empty()) out_.line("      " + out_.bold(label));
                continue;
            }
            std::string line = "        " + (label.empty() ? text(row, {"key"}) : label);
            std::string value = text(row, {"value"});
            if (!value.empty()) line += ": " + value;
            std::string key = text(row, {"key"});
            if (!key.empty() && key != label) line += out_.dim("  [" + key + "]");
            if (!row.value("enabled", true)) line += out_.yellow("  (disabled)");
            out_.line(line);
        }
        return;
    }
    default:
        break;
    }

    mark();
    last_ = LastAction{};

    if (step.kind == StepKind::Launch || step.kind == StepKind::SettingsOpen) {
        std::vector<int> runningBefore;
        for (const auto& p : device_.processes()) runningBefore.push_back(p.pid);
        device::App app = step.kind == StepKind::Launch ? device_.launch(step.app) : device_.settings();
        const int pid = app.info().pid;
        const bool started = std::find(runningBefore.begin(), runningBefore.end(), pid) == runningBefore.end();
        // A process seen for the first time gets its start-up told, also one the respring started.
        const bool firstSeen = std::find(described_.begin(), described_.end(), pid) == described_.end();
        if (firstSeen) described_.push_back(pid);
        current_ = app;
        std::string name = nameOf(app);
        std::string sentence;
        if (step.kind == StepKind::SettingsOpen) {
            ask(app, {{"cmd", "settings.open"}, {"entry", "Wendlow"}});
            paneOpen_ = true;
            Json rows = settingsRows();
            sentence = name + ": opened the Wendlow pane (" + std::to_string(rows.size()) + " rows)";
        } else {
            if (app.info().bundleId == "com.apple.Preferences") paneOpen_ = false;
            sentence = name + (started ? ": started" : firstSeen ? ": running" : ": brought to the front");
        }
        Screen screen = screenOf(app);
        last_.valid = true;
        last_.before = last_.after = screen;
        last_.events = eventsSinceMark();
        outcome.events = last_.events;
        if (step.kind == StepKind::Launch && !screen.title.empty()) sentence += " on " + inQuotes(screen.title);
        if (step.kind == StepKind::Launch && firstSeen) {
            Json report = ask(app, {{"cmd", "startup"}});
            sentence += " \xE2\x80\x94 " + startupWords(report.value("outcome", std::string("unknown")));
        }
        say(sentence);
        return;
    }

    if (step.kind == StepKind::Quit) {
        std::string target = step.app;
        if (target.empty()) target = requireApp().info().bundleId;
        std::string name = appWords(target);
        device_.terminate(target);
        if (current_ && (current_->info().bundleId == target || nameOf(*current_) == name)) current_.reset();
        outcome.events = eventsSinceMark();
        say(name + ": quit");
        return;
    }

    if (step.kind == StepKind::Respring) {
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
                waitForSpringBoard(springBoardPid);
                tapped = true;
            }
        }
        if (!tapped) device_.respring();
        current_.reset();
        paneOpen_ = false;
        layoutCache_ = Json::object();
        outcome.events = eventsSinceMark();
        int pid = 0;
        for (const auto& p : device_.processes())
            if (p.name == "SpringBoard") pid = p.pid;
        say(std::string(tapped ? "Settings: tapped Respring \xE2\x80\x94 " : "Respring: ") +
            "SpringBoard restarted (pid " + std::to_string(pid) + "), every app ended");
        return;
    }

    if (step.kind == StepKind::Toggle || step.kind == StepKind::Choose || step.kind == StepKind::SettingsScroll ||
        step.kind == StepKind::SettingsOpenRow || step.kind == StepKind::SettingsBack) {
        device::App settings = device_.settings();
        if (!paneOpen_) throw StepError("the Wendlow pane is not open (use `settings open` first)");
        current_ = settings;
        Json domainBefore = device_.readDomain(kDomain);
        Json stateBefore = settingsState();
        Json rowsBefore = settingsRows();
        Screen before = screenOf(settings);
        Json request;
        std::string sentence;
        auto target = [&](Json& r) { r[step.byLabel ? "label" : "key"] = step.key; };
        auto rowName = [&]() {
            if (step.byLabel) return inQuotes(step.key);
            for (const auto& row : rowsBefore)
                if (text(row, {"key"}) == step.key) {
                    std::string label = text(row, {"label", "title"});
                    if (!label.empty()) return inQuotes(label);
                }
            return step.key;
        };
        switch (step.kind) {
        case StepKind::Toggle:
            request = {{"cmd", "settings.toggle"}, {"value", step.value}};
            target(request);
            sentence = "switched " + rowName() + " " + onOff(step.value.get<bool>());
            break;
        case StepKind::Choose:
            request = {{"cmd", "settings.choose"}, {"value", step.value}};
            target(request);
            sentence = "chose " + (step.value.is_string() ? inQuotes(step.value.get<std::string>())
                                                          : valueWords(step.value)) +
                       " for " + rowName();
            break;
        case StepKind::SettingsScroll:
            request = {{"cmd", "settings.scroll"}, {"y", step.y}};
            sentence = "scrolled the pane to " + std::to_string(std::lround(step.y)) + " points";
            break;
        case StepKind::SettingsBack:
            request = {{"cmd", "settings.back"}};
            sentence = "went back";
            break;
        default:
            request = {{"cmd", "settings.open-row"}};
            target(request);
            sentence = "opened " + rowName();
            break;
        }
        Json answer = ask(settings, request);
        if (step.kind == StepKind::Choose && answer.contains("rows")) {
            // The segment as the user sees it: "chose ‘Strong’ for ‘Strength’".
            for (const auto& row : answer["rows"])
                if ((step.byLabel ? text(row, {"label"}) : text(row, {"key"})) == step.key && !text(row, {"value"}).empty())
                    sentence = "chose " + inQuotes(text(row, {"value"})) + " for " + rowName();
        }
        Screen after = screenOf(settings);
        std::string change = settingsChange(domainBefore, rowsBefore, stateBefore);
        if (before.title != after.title && !after.title.empty()) change += (change.empty() ? "" : "; ") +
                                                                           std::string("now on ") + inQuotes(after.title);
        last_.valid = true;
        last_.before = before;
        last_.after = after;
        last_.events = eventsSinceMark();
        outcome.events = last_.events;
        say("Settings: " + sentence + (change.empty() ? "" : " \xE2\x80\x94 " + change));
        return;
    }

    // Gestures on the current app.
    device::App& app = requireApp();
    const bool rtl = rightToLeft(app);
    Screen before = screenOf(app);
    Json answer = ask(app, {{"cmd", "screen"}});
    double width = kDefaultWidth, height = kDefaultHeight;
    if (answer.contains("size") && answer["size"].is_array() && answer["size"].size() == 2) {
        width = answer["size"][0].get<double>();
        height = answer["size"][1].get<double>();
    }

    Json request;
    switch (step.kind) {
    case StepKind::Tap:
        request = step.hasPoint ? Json{{"cmd", "tap"}, {"x", step.x}, {"y", step.y}}
                                : Json{{"cmd", "tap"}, {"label", step.text}};
        break;
    case StepKind::Drag:
        request = {{"cmd", "drag"}, {"from", {step.x, step.y}}, {"to", {step.x2, step.y2}},
                   {"duration", step.seconds > 0 ? step.seconds : 0.3}};
        if (step.steps) request["steps"] = step.steps;
        break;
    case StepKind::SwipeBack:
        if (step.word == "edge") {
            request = {{"cmd", "edge-swipe"}, {"edge", "leading"}};
        } else {
            // A quick flick from a third of the way in, towards the trailing side.
            double from = rtl ? width * 0.65 : width * 0.35, to = rtl ? width * 0.05 : width * 0.95;
            request = {{"cmd", "drag"}, {"from", {from, height / 2}}, {"to", {to, height / 2}}, {"duration", 0.2}};
        }
        break;
    case StepKind::EdgeSwipe:
        request = {{"cmd", "edge-swipe"}, {"edge", step.word}};
        break;
    case StepKind::Scroll:
        request = {{"cmd", "scroll"}, {"dy", step.y}};
        break;
    case StepKind::Push:
        request = {{"cmd", "push"}, {"screen", step.text}};
        break;
    default:
        throw StepError("this step cannot run here");
    }
    ask(app, request);
    Screen after = screenOf(app);
    last_.valid = true;
    last_.before = before;
    last_.after = after;
    last_.events = eventsSinceMark();
    outcome.events = last_.events;

    Intent intent = intentOf(step, rtl);
    std::vector<std::string> taps = feedbackSeen(last_.events);
    std::string sentence = nameOf(app) + ": " + actionWords(step, before, rtl) + " \xE2\x80\x94 " +
                           changeWords(before, after, intent);
    if (intent != Intent::Other || !taps.empty()) sentence += ", " + feedbackSentence(taps);
    say(sentence);
}

std::string Runner::settingsChange(const Json& domainBefore, const Json& rowsBefore, const Json& stateBefore) {
    std::vector<std::string> parts;
    if (auto stored = storedChange(domainBefore, device_.readDomain(kDomain)); !stored.empty()) parts.push_back(stored);
    Json rowsAfter = settingsRows();
    std::vector<std::string> enabled, disabled;
    for (const auto& row : rowsAfter) {
        std::string key = text(row, {"key"});
        if (key.empty() || !row.contains("enabled")) continue;
        for (const auto& old : rowsBefore)
            if (text(old, {"key"}) == key && old.contains("enabled") && old["enabled"] != row["enabled"]) {
                std::string label = text(row, {"label", "title"});
                (row["enabled"].get<bool>() ? enabled : disabled).push_back(label.empty() ? key : inQuotes(label));
            }
    }
    // The master switch greys out every other row: a count reads better than a list.
    for (auto* list : {&enabled, &disabled}) {
        if (list->empty()) continue;
        const char* what = list == &enabled ? "enabled" : "disabled";
        if (list->size() <= 2) {
            std::string names;
            for (size_t i = 0; i < list->size(); ++i) names += (i ? " and " : "") + (*list)[i];
            parts.push_back(names + (list->size() == 1 ? " row " : " rows ") + what);
        } else {
            parts.push_back(std::to_string(list->size()) + " rows " + what);
        }
    }
    Json stateAfter = settingsState();
    if (titleShown(stateBefore) != titleShown(stateAfter))
        parts.push_back(titleShown(stateAfter) == "icon" ? "the title shows the icon" : "the title shows the name again");
    if (!stateBefore.value("respringButtonShown", false) && stateAfter.value("respringButtonShown", false))
        parts.push_back("the Respring button appeared");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
}

void Runner::waitForSpringBoard(int previousPid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& p : device_.processes())
            if (p.name == "SpringBoard" && p.pid != previousPid && p.pid != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw StepError("SpringBoard did not come back after the respring");
}

// ---- checks ----------------------------------------------------------------

namespace {

// The back-swipe recognizer sits on the view of the top screen of the active stack.
bool hasDismissRecognizer(const Json& inspect) {
    const Json stack = inspect.value("stack", Json::array());
    if (stack.empty()) return false;
    const Json& top = stack.back();
    for (const auto& view : inspect.value("views", Json::array()))
        if (view.value("viewController", Json()) == top && view.contains("wendlow_dismissPanGestureRecognizer") &&
            !view["wendlow_dismissPanGestureRecognizer"].is_null())
            return true;
    return false;
}

// The restore recognizer belongs to the innermost navigation controller, the one the user sees.
bool hasEdgeRecognizer(const Json& inspect) {
    const Json navigations = inspect.value("navigationControllers", Json::array());
    if (navigations.empty()) return false;
    const Json& nav = navigations.back();
    return nav.contains("wendlow_pushBackPoppedVCEdgePanGestureRecognizer") &&
           !nav["wendlow_pushBackPoppedVCEdgePanGestureRecognizer"].is_null();
}

std::string startupOutcome(const Json& report) {
    return report.value("outcome", std::string("unknown"));
}

}  // namespace

void Runner::check(const Step& step, Outcome& outcome) {
    bool held = false;
    std::string want, seen;
    const std::string no = step.negated ? "not " : "";

    auto needLast = [&]() -> const LastAction& {
        if (!last_.valid)
            throw StepError("there is no finished step before `" + step.source + "` for it to check");
        return last_;
    };

    switch (step.expect) {
    case ExpectKind::Screen: {
        Screen screen = screenOf(requireApp());
        want = "on " + inQuotes(step.text);
        seen = "on " + inQuotes(screen.title);
        held = screen.title == step.text;
        break;
    }
    case ExpectKind::Stack: {
        Screen screen = screenOf(requireApp());
        want = "stack " + stackWords(step.titles);
        seen = "stack " + stackWords(screen.stack);
        held = screen.stack == step.titles;
        break;
    }
    case ExpectKind::Popped: {
        const LastAction& last = needLast();
        want = no + "popped";
        seen = changeWords(last.before, last.after, Intent::Back);
        held = poppedOne(last.before, last.after) != step.negated;
        break;
    }
    case ExpectKind::Pushed: {
        const LastAction& last = needLast();
        want = no + "pushed" + (step.text.empty() ? "" : " " + inQuotes(step.text));
        seen = changeWords(last.before, last.after, Intent::Other);
        bool pushed = pushedOne(last.before, last.after) && (step.text.empty() || last.after.title == step.text);
        held = pushed != step.negated;
        break;
    }
    case ExpectKind::Haptic: {
        const LastAction& last = needLast();
        std::vector<std::string> taps = feedbackSeen(last.events);
        want = feedbackWanted(step.word);
        seen = feedbackSentence(taps);
        held = feedbackMatches(step.word, taps);
        break;
    }
    case ExpectKind::Recognizer:
    case ExpectKind::EdgeRecognizer: {
        Json inspect = inspectCurrent();
        bool edge = step.expect == ExpectKind::EdgeRecognizer;
        bool present = edge ? hasEdgeRecognizer(inspect) : hasDismissRecognizer(inspect);
        std::string where;
        if (edge) {
            where = "the navigation of " + nameOf(requireApp());
        } else {
            const Json stack = inspect.value("stack", Json::array());
            where = stack.empty() || !stack.back().is_string() ? "the screen" : inQuotes(stack.back().get<std::string>());
        }
        auto words = [&](bool on) {
            if (edge) return std::string(on ? "a restore swipe on " : "no restore swipe on ") + where;
            return std::string(on ? "the back swipe is attached to " : "no back swipe on ") + where;
        };
        want = words(step.word == "present");
        seen = words(present);
        held = present == (step.word == "present");
        break;
    }
    case ExpectKind::Title: {
        std::string shown = titleShown(settingsState());
        auto words = [](const std::string& what) {
            return what == "icon" ? std::string("the title shows the icon") : std::string("the title shows ‘Wendlow’");
        };
        want = words(step.word);
        seen = words(shown);
        held = shown == step.word;
        break;
    }
    case ExpectKind::RespringButton: {
        bool shown = settingsState().value("respringButtonShown", false);
        want = std::string("Respring button ") + step.word;
        seen = std::string("Respring button ") + (shown ? "shown" : "hidden");
        held = shown == (step.word == "shown");
        break;
    }
    case ExpectKind::Row: {
        Json row = findRow(step.key, step.byLabel);
        bool enabled = row.value("enabled", true);
        std::string label = text(row, {"label", "title"});
        std::string name = label.empty() ? step.key : inQuotes(label);
        want = name + " row " + step.word;
        seen = name + " row " + (enabled ? "enabled" : "disabled");
        held = enabled == (step.word == "enabled");
        break;
    }
    case ExpectKind::Default: {
        Json domain = device_.readDomain(step.domain);
        Json stored = domain.is_object() && domain.contains(step.key) ? domain[step.key] : Json();
        want = step.domain + " " + step.key + " = " + valueWords(step.value);
        seen = step.domain + " " + step.key + " = " + valueWords(stored);
        held = stored == step.value;
        break;
    }
    case ExpectKind::Excluded: {
        Json domain = device_.readDomain(kDomain);
        std::string id = step.app;
        for (const auto& app : device_.installedApps())
            if (app.name == step.app) id = app.bundleId;
        bool listed = false;
        if (domain.contains("blacklistedApps") && domain["blacklistedApps"].is_array())
            for (const auto& entry : domain["blacklistedApps"]) listed = listed || entry == id;
        want = id + " " + no + "on the exclusion list";
        seen = id + (listed ? " on the exclusion list" : " not on the exclusion list");
        held = listed != step.negated;
        break;
    }
    case ExpectKind::Running: {
        bool running = false;
        int pid = 0;
        for (const auto& p : device_.processes())
            if (p.name == step.app || p.bundleId == step.app || appWords(p.bundleId) == step.app) {
                running = true;
                pid = p.pid;
            }
        std::string name = appWords(step.app);
        want = name + " " + no + "running";
        seen = running ? name + " running (pid " + std::to_string(pid) + ")" : name + " not running";
        held = running != step.negated;
        break;
    }
    case ExpectKind::Log: {
        const LastAction& last = needLast();
        std::string found;
        int lines = 0;
        for (const auto& event : last.events)
            if (event.kind == "log") {
                ++lines;
                if (found.empty() && event.text.find(step.text) != std::string::npos)
                    found = event.process + ": " + event.text;
            }
        want = std::string(step.negated ? "no log line with " : "a log line with ") + "\"" + step.text + "\"";
        seen = found.empty() ? std::to_string(lines) + " log lines, none with it" : found;
        held = found.empty() == step.negated;
        break;
    }
    case ExpectKind::State: {
        Json state = inspectCurrent().value("state", Json::object());
        Json value = state.contains(step.key) ? state[step.key] : Json();
        auto words = [&](const Json& v) {
            std::string plain = step.key + " = " + valueWords(v);
            if (step.key == "shouldRecognizeSimultaneousGestures" && v.is_boolean())
                return std::string(v.get<bool>() ? "the back swipe runs together with the app's own pans"
                                                 : "the back swipe does not run together with the app's own pans") +
                       " (" + plain + ")";
            return plain + " in " + nameOf(requireApp());
        };
        want = words(step.value);
        seen = words(value);
        held = value == step.value;
        break;
    }
    case ExpectKind::Startup: {
        std::string outcomeName = startupOutcome(ask(requireApp(), {{"cmd", "startup"}}));
        static const std::map<std::string, std::string> wanted = {
            {"full", "Wendlow active (full start-up)"},
            {"haptic-only", "Wendlow giving haptic taps only"},
            {"nothing", "nothing of Wendlow installed"}};
        want = wanted.at(step.word);
        seen = startupWords(outcomeName) + " (start-up: " + outcomeName + ")";
        held = startupMatches(step.word, outcomeName);
        break;
    }
    }

    outcome.status = held ? Outcome::Status::Held : Outcome::Status::Failed;
    outcome.said = want;
    outcome.seen = seen;
    if (held)
        out_.line("    " + out_.tick() + " " + want);
    else
        out_.line("    " + out_.cross() + " " + want + out_.red(" \xE2\x80\x94 saw: " + seen) +
                  (showLocations_ ? "  " + out_.dim("(" + step.location() + ")") : ""));
}

Json outcomeJson(const Outcome& outcome) {
    Json j = {{"file", outcome.step.file}, {"line", outcome.step.line}, {"step", outcome.step.source},
              {"status", statusName(outcome.status)}};
    if (outcome.isCheck()) {
        j["expected"] = outcome.said;
        j["seen"] = outcome.seen;
    } else if (!outcome.said.empty()) {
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
