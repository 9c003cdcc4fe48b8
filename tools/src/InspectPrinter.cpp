/*
 * Turns the JSON an app gives for `inspect` into indented text: start-up outcome, tweaks, state
 * record, installed classes, navigation stacks and view tree. printInspect walks the report in
 * that order, and small helpers turn single values into words, giving an empty string for what is
 * absent or of the wrong type so that the caller can leave it out. Ids tie the last two parts
 * together: recognizers named by the navigation controllers are collected first, then pointed out
 * where they appear in the view tree.
 */
#include "InspectPrinter.h"

#include <cmath>
#include <sstream>

#include "Describe.h"

namespace sim {

namespace {

using Json = nlohmann::json;

// Gives an empty string when `j` is no object, the key is absent or the value is not a string. The
// rest of the printer relies on this to treat "empty" as "not there", where nlohmann's value()
// would throw on a wrong type.
std::string str(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

std::string join(const std::vector<std::string>& words, const char* separator = ", ") {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) out += (i ? separator : "") + words[i];
    return out;
}

// The bits follow UIRectEdge, so 10 (2 + 8) reads "left+right edge" and 0 reads "no edge".
// Anything but an integer gives an empty string, and the caller then says nothing about edges.
std::string edgesWords(const Json& edges) {
    if (!edges.is_number_integer()) return {};
    long bits = edges.get<long>();
    std::vector<std::string> names;
    if (bits & 1) names.push_back("top");
    if (bits & 2) names.push_back("left");
    if (bits & 4) names.push_back("bottom");
    if (bits & 8) names.push_back("right");
    return names.empty() ? "no edge" : join(names, "+") + " edge";
}

// Rounds to whole points: [0, 47.6, 390, 96.2] becomes "0,48 390×96". Anything but an array of
// four gives an empty string.
std::string frameWords(const Json& frame) {
    if (!frame.is_array() || frame.size() != 4) return {};
    auto n = [&](size_t i) { return std::to_string(std::lround(frame[i].get<double>())); };
    return n(0) + "," + n(1) + " " + n(2) + "\xC3\x97" + n(3);  // ×
}

// "UIPanGestureRecognizer → _UINavigationInteractiveTransition handleNavigationTransition: (delegate UINavigationController)"
std::string recognizerWords(const Json& r) {
    std::string words = str(r, "class");
    // Most recognizers need not have "edges"; the null default then makes edgesWords return
    // nothing and the part is skipped.
    if (auto edges = edgesWords(r.value("edges", Json())); !edges.empty()) words += ", " + edges;
    if (!str(r, "target").empty()) words += " \xE2\x86\x92 " + str(r, "target") + " " + str(r, "action");
    if (!str(r, "delegate").empty()) words += " (delegate " + str(r, "delegate") + ")";
    // A recognizer counts as enabled unless the report says otherwise, so only disabled ones are
    // marked.
    if (!r.value("enabled", true)) words += " [disabled]";
    return words;
}

void printInstalled(Output& out, const Json& installed) {
    for (auto it = installed.begin(); it != installed.end(); ++it) {
        const Json& c = it.value();
        std::vector<std::string> properties, added, replaced, missing;
        // value() returns a copy, so it is kept in a named object: begin() and end() must come
        // from the same one, and it has to outlive the loop.
        const Json props = c.value("properties", Json::object());
        for (auto p = props.begin(); p != props.end(); ++p)
            if (p.value().is_string()) properties.push_back(p.key() + " " + p.value().get<std::string>());
        const Json methods = c.value("methods", Json::object());
        // Only a value of true counts as added. Everything else goes to `missing`, which the loop
        // over "replaced" below fills as well.
        for (auto m = methods.begin(); m != methods.end(); ++m) (m.value() == true ? added : missing).push_back(m.key());
        const Json repl = c.value("replaced", Json::object());
        for (auto m = repl.begin(); m != repl.end(); ++m) (m.value() == true ? replaced : missing).push_back(m.key());
        out.line("    " + out.bold(it.key()));
        // `missing` is not part of this test, so a class with nothing but missing methods gets
        // this one line and its list of them is not printed.
        if (properties.empty() && added.empty() && replaced.empty()) {
            out.line("      " + out.dim("nothing of Wendlow's"));
            continue;
        }
        if (!properties.empty()) out.line("      properties: " + join(properties));
        if (!added.empty()) out.line("      methods added: " + join(added));
        if (!replaced.empty()) out.line("      methods replaced: " + join(replaced));
        if (!missing.empty()) out.line("      " + out.dim("not from Wendlow: " + join(missing)));
    }
}

}  // namespace

void printInspect(Output& out, const Json& report) {
    const std::string outcome = str(report, "outcome");
    out.line(out.bold("Start-up: ") + outcome + " \xE2\x80\x94 " + startupWords(outcome));
    for (const auto& t : report.value("tweaks", Json::array())) {
        std::string line = "  tweak " + str(t, "name") + ": " + str(t, "result") + " (" + str(t, "path") + ")";
        if (!str(t, "detail").empty()) line += " " + str(t, "detail");
        out.line(line);
    }
    const Json state = report.value("state", Json::object());
    // The record is shown only when the report marks it as loaded. The marker itself is then left
    // out of the list, as it is not one of the stored values.
    if (state.value("loaded", false)) {
        std::vector<std::string> vars;
        for (auto it = state.begin(); it != state.end(); ++it)
            if (it.key() != "loaded") vars.push_back(it.key() + " = " + valueWords(it.value()));
        out.line("  state record:");
        for (const auto& v : vars) out.line("    " + v);
    }
    if (report.contains("installed")) {
        out.line("  installed:");
        printInstalled(out, report["installed"]);
    }

    for (const auto& nav : report.value("navigationControllers", Json::array())) {
        out.line();
        out.line(out.bold("Navigation ") + str(nav, "class") + " " + out.dim(str(nav, "id")));
        // Numbering starts at 1 and begins again for each navigation controller.
        int position = 0;
        for (const auto& vc : nav.value("stack", Json::array())) {
            std::string line = "  " + std::to_string(++position) + ". " + inQuotes(str(vc, "title")) + "  " +
                               out.dim(str(vc, "class") + (vc.value("viewLoaded", false) ? ", view loaded" : ", view not loaded"));
            // Three cases are kept apart: without the key nothing is said, a string is shown as a
            // quoted title, and any other value, such as null, reads "none".
            if (vc.contains("wendlow_poppedViewController"))
                line += ", popped record: " + (vc["wendlow_poppedViewController"].is_string()
                                                   ? inQuotes(vc["wendlow_poppedViewController"].get<std::string>())
                                                   : std::string("none"));
            out.line(line);
        }
        if (nav.contains("wendlow_pushBackPoppedVCEdgePanGestureRecognizer")) {
            // A null here means that the property is there but holds no recognizer, which is
            // printed as "none"; an absent key prints no line at all.
            const Json& edge = nav["wendlow_pushBackPoppedVCEdgePanGestureRecognizer"];
            out.line("  restore swipe (wendlow_pushBackPoppedVCEdgePanGestureRecognizer): " +
                     (edge.is_null() ? std::string("none") : recognizerWords(edge)));
        }
        if (nav.contains("interactivePopGestureRecognizer"))
            out.line("  system back swipe: " + recognizerWords(nav["interactivePopGestureRecognizer"]));
    }

    // Recognizers that the stacks name, so the view tree can point them out.
    std::vector<std::pair<std::string, std::string>> named;
    // A null recognizer adds a pair with an empty id, since str() gives an empty string for it.
    // The view loop below skips such pairs.
    for (const auto& nav : report.value("navigationControllers", Json::array())) {
        if (nav.contains("wendlow_pushBackPoppedVCEdgePanGestureRecognizer"))
            named.emplace_back(str(nav["wendlow_pushBackPoppedVCEdgePanGestureRecognizer"], "id"),
                               "the restore swipe (wendlow_pushBackPoppedVCEdgePanGestureRecognizer)");
        if (nav.contains("interactivePopGestureRecognizer"))
            named.emplace_back(str(nav["interactivePopGestureRecognizer"], "id"), "the system's edge back swipe");
    }
    const Json views = report.value("views", Json::array());
    if (!views.empty()) {
        out.line();
        out.line(out.bold("Views") + out.dim(" (those with recognizers, a screen or text)"));
    }
    for (const auto& view : views) {
        // Two spaces plus two for each level, so a view at depth 3 is indented by 8. A view
        // without a depth is treated as a root.
        std::string indent(2 + 2 * static_cast<size_t>(view.value("depth", 0)), ' ');
        std::string line = indent + str(view, "class") + " " + out.dim(frameWords(view.value("frame", Json())));
        if (!str(view, "viewController").empty()) line += "  view of " + inQuotes(str(view, "viewController"));
        if (!str(view, "text").empty()) line += "  \"" + str(view, "text") + "\"";
        out.line(line);
        // Found anew for each view. Here the property holds the recognizer's id as a string,
        // unlike the navigation controllers above, where it is an object with an "id" inside.
        std::string dismiss;
        if (view.contains("wendlow_dismissPanGestureRecognizer") && view["wendlow_dismissPanGestureRecognizer"].is_string())
            dismiss = view["wendlow_dismissPanGestureRecognizer"].get<std::string>();
        for (const auto& r : view.value("recognizers", Json::array())) {
            std::string words = indent + "  \xE2\x80\xA2 " + recognizerWords(r);  // •
            if (!dismiss.empty() && str(r, "id") == dismiss)
                words += out.green("  \xE2\x86\x90 the back swipe (wendlow_dismissPanGestureRecognizer)");
            // The check for an empty id matters: without it, a recognizer that has no id would
            // match a pair collected from a null property and be given the wrong name.
            for (const auto& [id, name] : named)
                if (!id.empty() && str(r, "id") == id) words += out.dim("  \xE2\x86\x90 " + name);
            out.line(words);
        }
    }
}

}  // namespace sim
