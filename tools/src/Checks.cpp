// One handler per `expect` kind. Each reads what the device shows now (or what
// the last action recorded) and says, in the same words, what was wanted and seen.
#include "Runner.h"

#include "RunnerParts.h"

#include <map>

namespace sim {

namespace {

// The back-swipe recognizer sits on the view of the top screen of the active stack.
bool hasDismissRecognizer(const Json& inspect) {
    const Json stack = inspect.value("stack", Json::array());
    // An empty stack has no top, and back() on an empty array is undefined.
    if (stack.empty()) return false;
    const Json& top = stack.back();
    // A view counts only if its controller is the top one and the recognizer's key holds
    // something; a key with null reads as not attached. Recognizers on screens further down the
    // stack are passed over.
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
    // The key may be missing or hold null, and both mean that there is no restore swipe.
    return nav.contains("wendlow_pushBackPoppedVCEdgePanGestureRecognizer") &&
           !nav["wendlow_pushBackPoppedVCEdgePanGestureRecognizer"].is_null();
}

// Carries its own trailing space, so it can stand in front of a word or vanish: "not popped" or
// "popped".
std::string notWord(const Step& step) { return step.negated ? "not " : ""; }

}  // namespace

// The verdict is filled in the same order by each check here: whether it held, what was wanted and
// what was seen in words, then the two again as JSON values.
Runner::Verdict Runner::checkScreen(const Step& step) {
    Screen screen = screenOf(requireApp());
    return {screen.title == step.text, "on " + inQuotes(step.text), "on " + inQuotes(screen.title), step.text,
            screen.title};
}

Runner::Verdict Runner::checkStack(const Step& step) {
    Screen screen = screenOf(requireApp());
    // The whole list has to match in order and length; a stack that merely ends in the wanted
    // titles does not hold.
    return {screen.stack == step.titles, "stack " + stackWords(step.titles), "stack " + stackWords(screen.stack),
            step.titles, screen.stack};
}

Runner::Verdict Runner::checkPopped(const Step& step) {
    // Judged from the screens recorded before and after the last action, not from what the device
    // shows now.
    const LastAction& last = needLast(step);
    const bool popped = poppedOne(last.before, last.after);
    // Comparing with != turns the result round for a negated step: for "not popped" with nothing
    // popped, false != true holds. The wanted value is !negated for the same reason.
    return {popped != step.negated, notWord(step) + "popped", changeWords(last.before, last.after, Intent::Back),
            {{"popped", !step.negated}}, {{"popped", popped}, {"screen", last.after.title}}};
}

Runner::Verdict Runner::checkPushed(const Step& step) {
    const LastAction& last = needLast(step);
    // With a title given, a push to another screen does not count as the push that was asked for.
    bool pushed = pushedOne(last.before, last.after) && (step.text.empty() || last.after.title == step.text);
    Json wanted = {{"pushed", !step.negated}};
    if (!step.text.empty()) wanted["screen"] = step.text;
    // The seen value leaves the title test out. If "Groceries" was wanted and "Notes" was pushed,
    // the check fails but reports pushed true with screen "Notes", which shows what went wrong.
    return {pushed != step.negated, notWord(step) + "pushed" + (step.text.empty() ? "" : " " + inQuotes(step.text)),
            changeWords(last.before, last.after, Intent::Other), wanted,
            {{"pushed", pushedOne(last.before, last.after)}, {"screen", last.after.title}}};
}

Runner::Verdict Runner::checkHaptic(const Step& step) {
    const LastAction& last = needLast(step);
    // The taps come from the events stored with the last action, so feedback from earlier actions
    // plays no part.
    std::vector<std::string> taps = feedbackSeen(last.events);
    return {feedbackMatches(step.word, taps), feedbackWanted(step.word), feedbackSentence(taps), step.word, taps};
}

Runner::Verdict Runner::checkRecognizer(const Step& step) {
    Json inspect = inspectCurrent();
    // One handler serves both recognizers, which live in different places of the same report: on
    // the navigation controller for the restore swipe, on the top view for the back swipe.
    bool edge = step.expect == ExpectKind::EdgeRecognizer;
    bool present = edge ? hasEdgeRecognizer(inspect) : hasDismissRecognizer(inspect);
    std::string where;
    if (edge) {
        where = "the navigation of " + nameOf(requireApp());
    } else {
        // The top of the stack names the screen in the sentence; an empty stack or an entry that
        // is not a string falls back to "the screen".
        const Json stack = inspect.value("stack", Json::array());
        where = stack.empty() || !stack.back().is_string() ? "the screen" : inQuotes(stack.back().get<std::string>());
    }
    // Used for the wanted and the seen state alike, so both sentences differ only where the states
    // do.
    auto words = [&](bool on) {
        if (edge) return std::string(on ? "a restore swipe on " : "no restore swipe on ") + where;
        return std::string(on ? "the back swipe is attached to " : "no back swipe on ") + where;
    };
    const bool wanted = step.word == "present";
    return {present == wanted, words(wanted), words(present), step.word, present ? "present" : "absent"};
}

Runner::Verdict Runner::checkTitle(const Step& step) {
    std::string shown = titleShown(settingsState());
    auto words = [](const std::string& what) {
        // Only "icon" gets words of its own; the comparison below uses the plain words and not
        // these sentences.
        return what == "icon" ? std::string("the title shows the icon") : std::string("the title shows ‘Wendlow’");
    };
    return {shown == step.word, words(step.word), words(shown), step.word, shown};
}

Runner::Verdict Runner::checkRespringButton(const Step& step) {
    // An answer without the field counts as hidden.
    bool shown = settingsState().value("respringButtonShown", false);
    return {shown == (step.word == "shown"), "Respring button " + step.word,
            std::string("Respring button ") + (shown ? "shown" : "hidden"), step.word, shown ? "shown" : "hidden"};
}

Runner::Verdict Runner::checkRow(const Step& step) {
    Json row = findRow(step.key, step.byLabel);
    // A row that does not say whether it is enabled counts as enabled.
    bool enabled = row.value("enabled", true);
    std::string label = text(row, {"label", "title"});
    // The sentence prefers the label the user sees, in quotes, and falls back to the key from the
    // step.
    std::string name = label.empty() ? step.key : inQuotes(label);
    return {enabled == (step.word == "enabled"), name + " row " + step.word,
            name + " row " + (enabled ? "enabled" : "disabled"), step.word, enabled ? "enabled" : "disabled"};
}

Runner::Verdict Runner::checkDefault(const Step& step) {
    Json domain = device_.readDomain(step.domain);
    // A missing domain and a missing key both become null, so an expected null holds exactly when
    // nothing is stored or null itself is.
    Json stored = domain.is_object() && domain.contains(step.key) ? domain[step.key] : Json();
    return {stored == step.value, step.domain + " " + step.key + " = " + valueWords(step.value),
            step.domain + " " + step.key + " = " + valueWords(stored), step.value, stored};
}

Runner::Verdict Runner::checkExcluded(const Step& step) {
    Json domain = device_.readDomain(kWendlowDomain);
    // The list holds bundle ids, while the step may give the app's name. A name that matches an
    // installed app is replaced by its id; anything else is used as it stands, so an id works even
    // for an app that is not installed.
    std::string id = step.app;
    for (const auto& app : device_.installedApps())
        if (app.name == step.app) id = app.bundleId;
    bool listed = false;
    // No list, or a value that is not an array, leaves listed false: nothing is excluded.
    if (domain.contains("blacklistedApps") && domain["blacklistedApps"].is_array())
        for (const auto& entry : domain["blacklistedApps"]) listed = listed || entry == id;
    return {listed != step.negated, id + " " + notWord(step) + "on the exclusion list",
            id + (listed ? " on the exclusion list" : " not on the exclusion list"), {{"excluded", !step.negated}},
            {{"excluded", listed}}};
}

Runner::Verdict Runner::checkRunning(const Step& step) {
    bool running = false;
    int pid = 0;
    for (const auto& p : device_.processes())
        if (p.name == step.app || p.bundleId == step.app || appWords(p.bundleId) == step.app) {
            running = true;
            pid = p.pid;
        }
    std::string name = appWords(step.app);
    Json seen = {{"running", running}};
    // The pid goes into the JSON only for a running process, so 0 is not mistaken for one.
    if (running) seen["pid"] = pid;
    return {running != step.negated, name + " " + notWord(step) + "running",
            running ? name + " running (pid " + std::to_string(pid) + ")" : name + " not running",
            {{"running", !step.negated}}, seen};
}

Runner::Verdict Runner::checkLog(const Step& step) {
    const LastAction& last = needLast(step);
    std::string found;
    int lines = 0;
    for (const auto& event : last.events)
        if (event.kind == "log") {
            ++lines;
            // Only the first matching line is kept as evidence, while lines goes on counting the
            // log lines for the sentence that says none matched.
            if (found.empty() && event.text.find(step.text) != std::string::npos)
                found = event.process + ": " + event.text;
        }
    // A match makes found non-empty even if process and text are short, because of the ": "
    // between them. For a negated step found must be empty; when it is not, the offending line is
    // shown as what was seen.
    return {found.empty() == step.negated,
            std::string(step.negated ? "no log line with " : "a log line with ") + "\"" + step.text + "\"",
            found.empty() ? std::to_string(lines) + " log lines, none with it" : found,
            {{"text", step.text}, {"present", !step.negated}},
            {{"lines", lines}, {"match", found.empty() ? Json() : Json(found)}}};
}

Runner::Verdict Runner::checkState(const Step& step) {
    Json state = inspectCurrent().value("state", Json::object());
    // A variable that is not there holds for `absent` and is a mistake otherwise.
    if (!state.contains(step.key) && !step.value.is_null()) {
        std::string names;
        for (const auto& [name, v] : state.items()) names += (names.empty() ? "" : ", ") + name;
        throw StepError(nameOf(requireApp()) + " has no state variable " + step.key +
                        (names.empty() ? " (the tweak keeps none there)" : "; its state variables: " + names));
    }
    // Reached without the key only when null is wanted, and null == null then makes `absent` hold.
    Json value = state.contains(step.key) ? state[step.key] : Json();
    auto words = [&](const Json& v) {
        std::string plain = step.key + " = " + valueWords(v);
        // This one flag is put into a sentence for the reader, with the raw value behind it in
        // brackets; other variables are shown as key and value only.
        if (step.key == "shouldRecognizeSimultaneousGestures" && v.is_boolean())
            return std::string(v.get<bool>() ? "the back swipe runs together with the app's own pans"
                                             : "the back swipe does not run together with the app's own pans") +
                   " (" + plain + ")";
        return plain + " in " + nameOf(requireApp());
    };
    return {value == step.value, words(step.value), words(value), step.value, value};
}

Runner::Verdict Runner::checkStartup(const Step& step) {
    std::string outcomeName = ask(requireApp(), {{"cmd", "startup"}}).value("outcome", std::string("unknown"));
    static const std::map<std::string, std::string> wanted = {
        {"full", "Wendlow active (full start-up)"},
        {"haptic-only", "Wendlow giving haptic taps only"},
        {"nothing", "nothing of Wendlow installed"}};
    // at() throws for a word outside the three above, so a new start-up word needs its sentence in
    // the map as well as a rule in startupMatches.
    return {startupMatches(step.word, outcomeName), wanted.at(step.word),
            startupWords(outcomeName) + " (start-up: " + outcomeName + ")", step.word, outcomeName};
}

}  // namespace sim
