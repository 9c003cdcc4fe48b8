/*
 * Turns gestures, screens, feedback events and stored preferences into the short phrases that
 * reports are made of, and compares expected feedback and start-up outcomes with what was seen. A
 * step goes through intentOf() for what it tries to do and actionWords() for what was done;
 * changeWords() then compares the screens before and after and words the result to suit that
 * intent. Functions here keep no state and depend only on their arguments. Some matching is done
 * on the finished phrases, so changing a wording can change a result.
 */
#include "Describe.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace sim {

namespace {

// Drops the sign, so a caller has to say the direction itself: -120.4 gives "120 points".
std::string points(double value) {
    std::ostringstream out;
    out << std::lround(std::fabs(value)) << " points";
    return out.str();
}

// Starts with a space when there is a title and is empty otherwise, so callers can append it
// directly and test it to leave out "on" or "of".
std::string onScreen(const Screen& screen) {
    return screen.title.empty() ? std::string() : " " + inQuotes(screen.title);
}

// A list that gained or lost entries: "added com.example.notes to blacklistedApps (9 in all)".
std::string listChange(const std::string& key, const Json& before, const Json& after) {
    // Compares by membership, not by position. From [a, b] to [b, c], c is added and a removed:
    // "added c to KEY, removed a from KEY (2 in all)".
    auto missingFrom = [](const Json& list, const Json& other) {
        std::vector<std::string> out;
        for (const auto& e : list)
            if (std::find(other.begin(), other.end(), e) == other.end())
                out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
        return out;
    };
    auto join = [](const std::vector<std::string>& words) {
        std::string out;
        for (size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + words[i];
        return out;
    };
    std::vector<std::string> added = missingFrom(after, before), removed = missingFrom(before, after);
    std::string out;
    if (!added.empty()) out += "added " + join(added) + " to " + key;
    if (!removed.empty()) out += (out.empty() ? "removed " : ", removed ") + join(removed) + " from " + key;
    // The lists differ but hold the same members, as after a reordering or a repeated entry, so
    // the whole list is shown instead.
    if (out.empty()) return storedWords(key, after);
    return out + " (" + std::to_string(after.size()) + " in all)";
}

}  // namespace

std::string inQuotes(const std::string& title) {
    return "\xE2\x80\x98" + title + "\xE2\x80\x99";
}

std::string feedbackWords(const device::Event& event) {
    if (event.kind == "haptic") {
        // "impact light (style 0)" → "light impact"
        std::istringstream in(event.text);
        std::string what, strength;
        in >> what >> strength;
        if (what == "impact" && !strength.empty()) return strength + " impact";
        return event.text;
    }
    if (event.kind == "sound") return event.text;
    return {};
}

// Keeps the order of the events and drops those that feedbackWords() answers with an empty string,
// which are neither haptics nor sounds.
std::vector<std::string> feedbackSeen(const std::vector<device::Event>& events) {
    std::vector<std::string> taps;
    for (const auto& event : events)
        if (auto words = feedbackWords(event); !words.empty()) taps.push_back(words);
    return taps;
}

std::string feedbackSentence(const std::vector<std::string>& taps) {
    if (taps.empty()) return "no haptic tap";
    std::string out = taps.size() == 1 ? "haptic tap: " : std::to_string(taps.size()) + " haptic taps: ";
    for (size_t i = 0; i < taps.size(); ++i) out += (i ? ", " : "") + taps[i];
    return out;
}

std::string feedbackWanted(const std::string& word) {
    if (word == "none") return "no haptic tap";
    if (word.rfind("sound ", 0) == 0) return "haptic tap: system " + word;
    return "haptic tap: " + word + " impact";
}

// Compares whole sentences, so exactly one tap must have been seen. For light, the single tap
// "light impact" matches, while two of them read "2 haptic taps: ..." and do not.
bool feedbackMatches(const std::string& word, const std::vector<std::string>& taps) {
    if (word == "none") return taps.empty();
    return feedbackSentence(taps) == feedbackWanted(word);
}

Intent intentOf(const Step& step, bool rightToLeft) {
    switch (step.kind) {
    case StepKind::SwipeBack:
        return Intent::Back;
    case StepKind::Drag: {
        double dx = step.x2 - step.x, dy = step.y2 - step.y;
        // A drag that is mainly vertical, or exactly diagonal, is no attempt to navigate.
        if (std::fabs(dx) <= std::fabs(dy)) return Intent::Other;
        // Back runs to the right in a left-to-right layout and to the left in a right-to-left one.
        // With dx = 200, the first gives Back and the second Restore.
        return (dx > 0) != rightToLeft ? Intent::Back : Intent::Restore;
    }
    case StepKind::EdgeSwipe: {
        const std::string& edge = step.word;
        // left and right are physical edges, so which of them leads depends on the layout; leading
        // needs no such test. Any other edge counts as Restore.
        bool leading = edge == "leading" || (edge == "left" && !rightToLeft) || (edge == "right" && rightToLeft);
        return leading ? Intent::Back : Intent::Restore;
    }
    default:
        return Intent::Other;
    }
}

std::string actionWords(const Step& step, const Screen& before, bool rightToLeft) {
    const std::string where = onScreen(before);
    switch (step.kind) {
    case StepKind::Tap:
        if (!step.hasPoint) return "tapped " + inQuotes(step.text);
        return "tapped at (" + std::to_string(std::lround(step.x)) + ", " + std::to_string(std::lround(step.y)) +
               ")" + (where.empty() ? "" : " on" + where);
    case StepKind::Drag: {
        double dx = step.x2 - step.x, dy = step.y2 - step.y;
        // The larger axis names the direction, but the distance is the straight line: dx = 30 and
        // dy = 40 read "down 50 points".
        std::string direction = std::fabs(dx) > std::fabs(dy) ? (dx > 0 ? "right" : "left") : (dy > 0 ? "down" : "up");
        double distance = std::hypot(dx, dy);
        return "dragged " + direction + " " + points(distance) + (where.empty() ? "" : " on" + where);
    }
    case StepKind::SwipeBack:
        return std::string("swiped back from ") + (step.word == "edge" ? "the leading edge" : "the middle") +
               (where.empty() ? " of the screen" : " of" + where);
    case StepKind::EdgeSwipe: {
        const std::string& edge = step.word;
        std::string side = edge;
        if (edge == "leading") side = rightToLeft ? "right" : "left";
        if (edge == "trailing") side = rightToLeft ? "left" : "right";
        // A physical edge is named as it is; a logical one also gets its side, such as "leading
        // (right)" in a right-to-left layout.
        std::string name = edge == side ? side : edge + " (" + side + ")";
        return "swiped in from the " + name + " edge" + (where.empty() ? "" : " of" + where);
    }
    case StepKind::Scroll:
        return "scrolled" + where + (step.y >= 0 ? " down " : " up ") + "by " + points(step.y);
    case StepKind::Push:
        return "opened " + inQuotes(step.text);
    default:
        return step.source;
    }
}

// True only if the top entry alone went and the rest is unchanged: from A, B, C to A, B, but not
// to A. The size test comes first because std::equal reads as many entries of before as after has.
bool poppedOne(const Screen& before, const Screen& after) {
    return !before.stack.empty() && after.stack.size() + 1 == before.stack.size() &&
           std::equal(after.stack.begin(), after.stack.end(), before.stack.begin());
}

bool pushedOne(const Screen& before, const Screen& after) {
    return poppedOne(after, before);
}

// The stacks decide what happened; the intent only picks the words. An unchanged stack is "not
// popped" after a back gesture, and a push after a restoring one "came back". Anything but a
// single pop or push, such as two levels at once, reads "now on".
std::string changeWords(const Screen& before, const Screen& after, Intent intent) {
    if (before.stack == after.stack) {
        std::string still = "still on " + inQuotes(after.title);
        if (intent == Intent::Back) return "not popped, " + still;
        if (intent == Intent::Restore) return "nothing came back, " + still;
        return still;
    }
    if (poppedOne(before, after)) return "popped to " + inQuotes(after.title);
    if (pushedOne(before, after)) {
        if (intent == Intent::Restore) return inQuotes(after.title) + " came back";
        return "pushed " + inQuotes(after.title);
    }
    return "now on " + inQuotes(after.title);
}

std::string startupWords(const std::string& outcome) {
    if (outcome == "full") return "Wendlow is active";
    if (outcome == "haptic only") return "Wendlow gives haptic taps only";
    if (outcome == "haptic only (haptics off)") return "Wendlow installed nothing (excluded, haptics off)";
    if (outcome == "switched off") return "Wendlow is switched off";
    if (outcome == "home screen not allowed") return "Wendlow stays out of the home screen";
    if (outcome == "left alone") return "Wendlow leaves this process alone";
    if (outcome == "not loaded") return "Wendlow is not loaded";
    return "Wendlow: " + outcome;
}

// Any word other than full and haptic-only accepts every outcome in which neither of those two was
// reached.
bool startupMatches(const std::string& word, const std::string& outcome) {
    if (word == "full") return outcome == "full";
    // An excluded app whose haptics were off at start-up got nothing, though the gate calls it haptic only.
    if (word == "haptic-only") return outcome == "haptic only";
    return outcome != "full" && outcome != "haptic only";
}

std::string storedWords(const std::string& key, const Json& value) {
    if (value.is_null()) return "removed " + key;
    if (value.is_array()) {
        std::string words = key + " = [";
        for (size_t i = 0; i < value.size(); ++i) {
            // Cuts a long list after four entries and gives the full count: six entries read "a,
            // b, c, d, … 6 in all".
            if (i == 4) { words += ", … " + std::to_string(value.size()) + " in all"; break; }
            words += (i ? ", " : "") + (value[i].is_string() ? value[i].get<std::string>() : value[i].dump());
        }
        return words + "]";
    }
    return key + " = " + valueWords(value);
}

// Goes through after for new and changed keys, then through before for those that went. Either
// side may be something other than an object and then counts as having no keys. The result is
// empty when nothing changed.
std::string storedChange(const Json& before, const Json& after) {
    std::vector<std::string> changes;
    if (after.is_object())
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.is_object() && before.contains(it.key()) && before[it.key()] == it.value()) continue;
            // Only a list that was a list before is told by its differences; a new key or a change
            // of type shows the whole value.
            if (before.is_object() && before.contains(it.key()) && before[it.key()].is_array() && it.value().is_array())
                changes.push_back(listChange(it.key(), before[it.key()], it.value()));
            else
                changes.push_back("stored " + storedWords(it.key(), it.value()));
        }
    if (before.is_object())
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!after.is_object() || !after.contains(it.key())) changes.push_back("removed " + it.key());
    if (changes.empty()) return {};
    std::string out;
    for (size_t i = 0; i < changes.size(); ++i) out += (i ? ", " : "") + changes[i];
    return out;
}

std::string stackWords(const std::vector<std::string>& stack) {
    if (stack.empty()) return "an empty stack";
    std::string out;
    for (size_t i = 0; i < stack.size(); ++i) out += (i ? " \xE2\x80\xBA " : "") + inQuotes(stack[i]);
    return out;
}

}  // namespace sim
