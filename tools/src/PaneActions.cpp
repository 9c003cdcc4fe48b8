// Steps on the Wendlow pane in Settings: opening it, listing its rows, and the
// moves a user makes there (switch, segment, scroll, open a row, go back).
#include "Runner.h"

#include "RunnerParts.h"

#include <cmath>

namespace sim {

namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }

// What a pane step asks of Settings and the sentence that tells it.
struct PaneMove {
    Json request;
    std::string sentence;
};

using RowName = std::function<std::string()>;

void target(const Step& step, Json& request) { request[step.byLabel ? "label" : "key"] = step.key; }

// A value that is not a bool makes get<bool>() throw while the sentence is built, before actPane
// has sent the request, so no move goes out.
PaneMove toggleMove(const Step& step, const RowName& rowName) {
    PaneMove move{{{"cmd", "settings.toggle"}, {"value", step.value}}, {}};
    target(step, move.request);
    move.sentence = "switched " + rowName() + " " + onOff(step.value.get<bool>());
    return move;
}

PaneMove chooseMove(const Step& step, const RowName& rowName) {
    PaneMove move{{{"cmd", "settings.choose"}, {"value", step.value}}, {}};
    target(step, move.request);
    // Provisional words: a segment given as a string is quoted and other values go through
    // valueWords. actPane replaces the sentence when the answer brings rows and the chosen one has
    // a value to show.
    move.sentence = "chose " +
                    (step.value.is_string() ? inQuotes(step.value.get<std::string>()) : valueWords(step.value)) +
                    " for " + rowName();
    return move;
}

// Rounding is for the sentence alone: with y at 120.6 the request carries 120.6 and the words say
// 121 points.
PaneMove scrollMove(const Step& step, const RowName&) {
    return {{{"cmd", "settings.scroll"}, {"y", step.y}},
            "scrolled the pane to " + std::to_string(std::lround(step.y)) + " points"};
}

PaneMove backMove(const Step&, const RowName&) { return {{{"cmd", "settings.back"}}, "went back"}; }

PaneMove openRowMove(const Step& step, const RowName& rowName) {
    PaneMove move{{{"cmd", "settings.open-row"}}, "opened " + rowName()};
    target(step, move.request);
    return move;
}

PaneMove paneMove(const Step& step, const RowName& rowName) {
    switch (step.kind) {
    case StepKind::Toggle: return toggleMove(step, rowName);
    case StepKind::Choose: return chooseMove(step, rowName);
    case StepKind::SettingsScroll: return scrollMove(step, rowName);
    case StepKind::SettingsBack: return backMove(step, rowName);
    // act sends five step kinds to actPane, so SettingsOpenRow is the one left for the default; a
    // new pane kind without its own case would go out as an open-row request.
    default: return openRowMove(step, rowName);
    }
}

}  // namespace

void Runner::actSettingsOpen(const Step&, Outcome& outcome) {
    beginAction();
    Arrival arrival = arrive([&] { return device_.settings(); });
    device::App& app = arrival.app;
    std::string name = nameOf(app);
    ask(app, {{"cmd", "settings.open"}, {"entry", "Wendlow"}});
    // Set after ask has returned, because ask throws on a refusal: a failed open must not let
    // later pane steps pass their paneOpen_ check.
    paneOpen_ = true;
    Json rows = settingsRows();
    std::string sentence = name + ": opened the Wendlow pane (" + std::to_string(rows.size()) + " rows)";
    settle(app, outcome);
    say(outcome, sentence);
}

void Runner::actSettingsRows(const Step&, Outcome& outcome) {
    // No beginAction here: listing rows leaves the last action and the event mark as they are, so
    // a check after it still looks at the step before.
    if (!paneOpen_) throw StepError("the Wendlow pane is not open (use `settings open` first)");
    device::App settings = device_.settings();
    Json answer = ask(settings, {{"cmd", "settings.rows"}});
    Json rows = answer.value("rows", Json::array());
    say(outcome, "Settings: " + inQuotes(text(answer, {"title"})) + " shows " + std::to_string(rows.size()) + " rows");
    for (const auto& row : rows) {
        std::string label = text(row, {"label"});
        // A negative row number marks a heading, printed when it has a label; an entry without the
        // number counts as 0 and so as an ordinary row.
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
}

void Runner::actPane(const Step& step, Outcome& outcome) {
    beginAction();
    device::App settings = device_.settings();
    if (!paneOpen_) throw StepError("the Wendlow pane is not open (use `settings open` first)");
    current_ = settings;
    // These four snapshots must be taken before the request is sent; settingsChange and the title
    // comparison below measure the move against them.
    Json domainBefore = device_.readDomain(kWendlowDomain);
    Json stateBefore = settingsState();
    Json rowsBefore = settingsRows();
    Screen before = screenOf(settings);
    // Looks the key up among the rows from before the move, and falls back to the bare key when no
    // row has it or the row has no label or title. Steps given by label need no lookup.
    auto rowName = [&]() {
        if (step.byLabel) return inQuotes(step.key);
        for (const auto& row : rowsBefore)
            if (text(row, {"key"}) == step.key) {
                std::string label = text(row, {"label", "title"});
                if (!label.empty()) return inQuotes(label);
            }
        return step.key;
    };
    PaneMove move = paneMove(step, rowName);
    Json answer = ask(settings, move.request);
    if (step.kind == StepKind::Choose && answer.contains("rows")) {
        // The segment as the user sees it: "chose ‘Strong’ for ‘Strength’".
        for (const auto& row : answer["rows"])
            if ((step.byLabel ? text(row, {"label"}) : text(row, {"key"})) == step.key && !text(row, {"value"}).empty())
                move.sentence = "chose " + inQuotes(text(row, {"value"})) + " for " + rowName();
    }
    Screen after = screenOf(settings);
    std::string change = settingsChange(domainBefore, rowsBefore, stateBefore);
    if (before.title != after.title && !after.title.empty())
        change += (change.empty() ? "" : "; ") + std::string("now on ") + inQuotes(after.title);
    finish(before, after, outcome);
    say(outcome, "Settings: " + move.sentence + (change.empty() ? "" : " \xE2\x80\x94 " + change));
}

// Builds the words for what a move altered by fetching the domain, rows and state again and
// comparing them with their snapshots. Changes are joined with "; ", and the result is empty when
// no difference was found.
std::string Runner::settingsChange(const Json& domainBefore, const Json& rowsBefore, const Json& stateBefore) {
    std::vector<std::string> parts;
    if (auto stored = storedChange(domainBefore, device_.readDomain(kWendlowDomain)); !stored.empty())
        parts.push_back(stored);
    Json rowsAfter = settingsRows();
    std::vector<std::string> enabled, disabled;
    for (const auto& row : rowsAfter) {
        std::string key = text(row, {"key"});
        if (key.empty() || !row.contains("enabled")) continue;
        // Rows are paired by key, so a row that is present in only one of the two lists is not
        // reported.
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
        // One changed row gives "‘A’ row disabled", two give "‘A’ and ‘B’ rows disabled", and five
        // give "5 rows disabled".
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
    // Only the step from hidden to shown is told; a missing field counts as hidden.
    if (!stateBefore.value("respringButtonShown", false) && stateAfter.value("respringButtonShown", false))
        parts.push_back("the Respring button appeared");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
    return out;
}

}  // namespace sim
