/*
 * Turns scenario text into Step records, without running them. parseFile reads the bytes and hands
 * them to parseText, which cuts them into numbered lines and calls parseLine on each one. There
 * tokenize splits the line into words, and a LineParser walks those words from left to right while
 * the verb's branch fills the Step; parseExpect takes over for expect lines. A mistake leaves a
 * line as a ParseError, which parseText collects before going on with the next line. The table in
 * stepHelp also supplies the usage hints in these errors.
 */
#include "Scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// UTF-8 curly quotes as people paste them from documents.
constexpr std::string_view kLeftDouble = "\xE2\x80\x9C", kRightDouble = "\xE2\x80\x9D";
constexpr std::string_view kLeftSingle = "\xE2\x80\x98", kRightSingle = "\xE2\x80\x99";

// Compares bytes, not characters, so one call serves both the one-byte ASCII quotes and the
// three-byte curly ones. A remainder shorter than `what` compares unequal; `i` must not lie past
// the end of `s`, or compare throws.
bool startsAt(const std::string& s, size_t i, std::string_view what) {
    return s.compare(i, what.size(), what) == 0;
}

// The cast in the lambda matters: a byte of 0x80 or more may be a negative char, and passing that
// to tolower is undefined.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The separator goes before every word but the first, so an empty list gives an empty string and
// nothing trails.
std::string joinWords(const std::vector<std::string>& words, const char* separator = ", ") {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) out += (i ? separator : "") + words[i];
    return out;
}

// A cursor over the words of one line. `next` moves only forward and never beyond tokens.size(),
// which keeps left() from wrapping around. `file` is a reference, so the parser must not outlive
// the string it was built with. The token list is not resized after construction, so references
// returned by take() and peek() stay valid while the parser lives.
struct LineParser {
    const std::string& file;
    int line;
    std::vector<Token> tokens;
    size_t next = 1;  // tokens[0] is the verb
    std::string topic;  // what usage() looks up: the verb, or "expect popped"

    [[noreturn]] void fail(const std::string& message) const { throw ParseError(file, line, message); }

    const std::string& verb() const { return tokens[0].text; }
    size_t left() const { return tokens.size() - next; }
    bool atEnd() const { return next >= tokens.size(); }
    // Needs a word to be left: check atEnd() first, since the index is not checked here.
    const Token& peek() const { return tokens[next]; }

    // Every required word goes through here or through rest(), so running out of words gives an
    // error with the usage form and not a read past the end.
    const Token& take(const std::string& what) {
        if (atEnd()) fail(usage("missing " + what));
        return tokens[next++];
    }
    // Looks the topic up in stepHelp and appends the first form that matches. "[not] " is cut out
    // of a copy before comparing, so the topic "expect popped" finds "expect [not] popped", while
    // the message still shows the form with its brackets. Without a match the problem is returned
    // as it is.
    std::string usage(const std::string& problem) const {
        const std::string& what = topic.empty() ? verb() : topic;
        for (const auto& [form, _] : stepHelp()) {
            std::string plain = form;
            if (auto at = plain.find("[not] "); at != std::string::npos) plain.erase(at, 6);
            if (plain.rfind(what + " ", 0) == 0 || plain == what) return problem + " (usage: " + form + ")";
        }
        return problem;
    }
    // Takes the whole word or nothing: "12pt" fails because parsing stops before the end, and a
    // quoted "12" fails because quotes mean text. from_chars also accepts "inf" and "nan", so the
    // isfinite test is what keeps them out of coordinates and times.
    double number(const std::string& what) {
        const Token& t = take(what);
        double value = 0;
        const char* begin = t.text.data();
        const char* end = begin + t.text.size();
        auto [ptr, ec] = std::from_chars(begin, end, value);
        if (t.quoted || ec != std::errc() || ptr != end || !std::isfinite(value))
            fail("'" + t.text + "' is not a number (" + what + ")");
        return value;
    }
    // Matches without regard to case and returns the lower-case spelling, so callers can compare
    // the result with ==. The choices themselves must be lower case, or they can never match. The
    // function needs no return at its end because fail() does not come back.
    std::string oneOf(const std::string& what, std::initializer_list<const char*> choices) {
        const Token& t = take(what);
        std::string word = lower(t.text);
        for (const char* c : choices)
            if (word == c) return word;
        std::vector<std::string> names(choices.begin(), choices.end());
        fail("'" + t.text + "' is not a " + what + " (one of: " + joinWords(names) + ")");
    }
    // Called once a step has taken all it wants, so that surplus words are an error and not
    // silently dropped.
    void done() const {
        if (!atEnd()) fail(usage("unexpected '" + peek().text + "'"));
    }
    // An optional `frames DIR` at the end of a gesture.
    void frames(Step& step) {
        // Any other word is left in place for done() to report as unexpected.
        if (atEnd() || lower(peek().text) != "frames") return;
        take("frames");
        step.frames = take("a folder for the pictures").text;
    }
    // The rest of the line as one text, so `section Full-page back swipe` works unquoted.
    std::string rest(const std::string& what) {
        if (atEnd()) fail(usage("missing " + what));
        std::vector<std::string> words;
        while (!atEnd()) words.push_back(tokens[next++].text);
        // Words are joined with one space each, so quotes vanish and runs of spaces outside quotes
        // shrink: `note a   "b c"` gives the text "a b c". Nothing is left afterwards, so callers
        // may skip done().
        return joinWords(words, " ");
    }
    // The quotes decide how the row is looked up: toggle Enabled on names a key, toggle "Enabled"
    // on names a label. Both are stored in step.key, and only byLabel tells them apart.
    void keyOrLabel(Step& step, const std::string& what) {
        const Token& t = take(what);
        step.key = t.text;
        step.byLabel = t.quoted;
    }
};

// Parses what follows the word expect. Expects the cursor just behind the verb and a step that
// already has its file, line and source. After an optional "not", the next word picks the
// ExpectKind, and the switch then reads the operands of that kind.
Step parseExpect(LineParser& p, Step step) {
    step.kind = StepKind::Expect;
    static const std::vector<std::pair<std::string, ExpectKind>> kinds = {
        {"screen", ExpectKind::Screen}, {"stack", ExpectKind::Stack}, {"popped", ExpectKind::Popped},
        {"pushed", ExpectKind::Pushed}, {"haptic", ExpectKind::Haptic}, {"recognizer", ExpectKind::Recognizer},
        {"edge-recognizer", ExpectKind::EdgeRecognizer}, {"respring-button", ExpectKind::RespringButton},
        {"row", ExpectKind::Row}, {"default", ExpectKind::Default}, {"excluded", ExpectKind::Excluded},
        {"running", ExpectKind::Running}, {"log", ExpectKind::Log}, {"state", ExpectKind::State},
        {"startup", ExpectKind::Startup}, {"title", ExpectKind::Title},
    };
    auto kindNames = [&]() {
        std::vector<std::string> names;
        for (const auto& k : kinds) names.push_back(k.first);
        return joinWords(names);
    };
    if (p.atEnd()) p.fail("missing what to expect (one of: " + kindNames() + ")");
    std::string what = lower(p.take("what to expect").text);
    if (what == "not") {
        step.negated = true;
        if (p.atEnd()) p.fail("missing what to expect (one of: " + kindNames() + ")");
        what = lower(p.take("what to expect").text);
    }
    // From here on usage() searches for this check's own form; with the verb alone it would offer
    // the first expect form in the help.
    p.topic = "expect " + what;
    auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == what; });
    if (found == kinds.end()) p.fail("unknown expectation '" + what + "' (one of: " + kindNames() + ")");
    step.expect = found->second;
    static const ExpectKind negatable[] = {ExpectKind::Popped, ExpectKind::Pushed, ExpectKind::Excluded,
                                           ExpectKind::Running, ExpectKind::Log};
    // Runs after the lookup, so a misspelt check is reported as unknown and not as one that cannot
    // be negated. A new kind that may follow "not" has to be added to `negatable`.
    if (step.negated && std::find(std::begin(negatable), std::end(negatable), step.expect) == std::end(negatable))
        p.fail("'expect not " + what + "' is not a check; say what you expect instead");

    switch (step.expect) {
    case ExpectKind::Screen:
        step.text = p.take("a screen title").text;
        break;
    case ExpectKind::Stack:
        // Checked by hand because the loop below would accept an empty list, and a stack needs at
        // least one title.
        if (p.atEnd()) p.fail("missing screen titles (usage: expect stack \"First\" \"Second\" ...)");
        while (!p.atEnd()) step.titles.push_back(p.take("a title").text);
        break;
    case ExpectKind::Popped:
        break;
    case ExpectKind::Pushed:
        if (!p.atEnd()) step.text = p.take("a screen title").text;
        break;
    case ExpectKind::Haptic:
        step.word = p.oneOf("haptic tap", {"light", "medium", "heavy", "none", "sound"});
        if (step.word == "sound") {
            // The number is stored as part of the word, so `expect haptic sound 1520` ends as
            // "sound 1520". number() has already moved the cursor, which is why the message finds
            // the offending word at next - 1.
            double id = p.number("system sound number");
            if (id != 1519 && id != 1520) p.fail("system sound " + p.tokens[p.next - 1].text +
                                                  " is not a tap (1519 or 1520)");
            step.word = "sound " + std::to_string(int(id));
        }
        break;
    case ExpectKind::Recognizer:
    case ExpectKind::EdgeRecognizer:
        step.word = p.oneOf("recognizer state", {"present", "absent"});
        break;
    case ExpectKind::RespringButton:
        step.word = p.oneOf("button state", {"shown", "hidden"});
        break;
    case ExpectKind::Row:
        p.keyOrLabel(step, "a row key or \"Label\"");
        step.word = p.oneOf("row state", {"enabled", "disabled"});
        break;
    case ExpectKind::Default: {
        step.domain = p.take("a domain").text;
        step.key = p.take("a key").text;
        const Token& v = p.take("a value (or absent)");
        // Unquoted absent becomes a null Json, while "absent" in quotes stays a string that can be
        // stored. parseValue itself never returns null, not even for the word null, which it keeps
        // as text, so null in step.value can only mean absent here.
        step.value = (!v.quoted && lower(v.text) == "absent") ? Json() : parseValue(v);
        break;
    }
    case ExpectKind::Excluded:
        step.app = p.take("a bundle identifier").text;
        break;
    case ExpectKind::Running:
        step.app = p.take("an app").text;
        break;
    case ExpectKind::Log:
        step.text = p.rest("the text of a log line");
        // Leaves without done(), as rest() has used up every word.
        return step;
    case ExpectKind::State: {
        step.key = p.take("a variable of the state record").text;
        const Token& v = p.take("a value (or absent)");
        step.value = (!v.quoted && lower(v.text) == "absent") ? Json() : parseValue(v);
        break;
    }
    case ExpectKind::Startup:
        step.word = p.oneOf("start-up outcome", {"full", "haptic-only", "nothing"});
        break;
    case ExpectKind::Title:
        step.word = p.oneOf("title", {"name", "icon"});
        break;
    }
    // Also catches operands given to checks that take none, such as `expect popped twice`.
    p.done();
    return step;
}

}  // namespace

// The base class is initialized before the members, so the text for what(), such as
// "a.scenario:40: missing y", is built while `f` still holds the path; only then is `f` moved into
// `file`.
ParseError::ParseError(std::string f, int l, const std::string& m)
    : std::runtime_error(f + ":" + std::to_string(l) + ": " + m), file(std::move(f)), line(l), message(m) {}

// Quotes and `#` count only at the start of a word: don't stays one word, and a#b keeps its `#`. A
// closing quote ends the word at once, so "a"b gives two words. An empty pair of quotes still
// yields a word, empty but marked as quoted.
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) { ++i; continue; }
        if (line[i] == '#') break;
        Token token;
        // Stays empty for a bare word; otherwise it holds the quote that must end the word, so a
        // curly quote cannot be closed by a straight one.
        std::string_view close;
        if (line[i] == '"') close = "\"", i += 1;
        else if (line[i] == '\'') close = "'", i += 1;
        else if (startsAt(line, i, kLeftDouble)) close = kRightDouble, i += kLeftDouble.size();
        else if (startsAt(line, i, kLeftSingle)) close = kRightSingle, i += kLeftSingle.size();
        if (!close.empty()) {
            token.quoted = true;
            bool closed = false;
            while (i < line.size()) {
                if (startsAt(line, i, close)) { i += close.size(); closed = true; break; }
                // Skips the backslash and lets the next line take whatever follows it literally,
                // so an escaped quote does not end the word. This holds for ASCII double quotes
                // only; in the other kinds a backslash is an ordinary character.
                if (close == "\"" && line[i] == '\\' && i + 1 < line.size()) ++i;
                token.text += line[i++];
            }
            // The file and line are not known here, so parseLine catches this and throws it again
            // as a ParseError with the place.
            if (!closed) throw std::invalid_argument("a quote is not closed");
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) token.text += line[i++];
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The order of the attempts decides the type. 12 is read as an integer before the real parser sees
// it, while 1e3 stops the integer parser at the e and becomes the real 1000. An integer too large
// for long long also falls through to a real. 1 and 0 are numbers; only the listed words give
// booleans.
Json parseValue(const Token& token) {
    const std::string& t = token.text;
    if (token.quoted) return t;
    std::string word = lower(t);
    if (word == "true" || word == "yes" || word == "on") return true;
    if (word == "false" || word == "no" || word == "off") return false;
    long long integer = 0;
    auto [ip, iec] = std::from_chars(t.data(), t.data() + t.size(), integer);
    if (iec == std::errc() && ip == t.data() + t.size()) return integer;
    double real = 0;
    auto [rp, rec] = std::from_chars(t.data(), t.data() + t.size(), real);
    if (rec == std::errc() && rp == t.data() + t.size() && std::isfinite(real)) return real;
    if (!t.empty() && (t.front() == '[' || t.front() == '{')) {
        // The last argument turns exceptions off, so malformed JSON comes back as discarded and
        // the word is kept as plain text. Unquoted words end at white space, so a JSON value has
        // to be written without spaces.
        Json parsed = Json::parse(t, nullptr, false);
        if (!parsed.is_discarded()) return parsed;
    }
    return t;
}

// The quotes around strings keep the text "12" apart from the number 12 in messages, and null
// reads as the word absent that an expect line uses for it.
std::string valueWords(const Json& value) {
    if (value.is_null()) return "absent";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_string()) return "\"" + value.get<std::string>() + "\"";
    return value.dump();
}

// Fills in the place and source first, then lets the verb's branch read its operands. Branches
// that take the rest of the line, and expect, return on their own; the others fall through to
// done() at the end.
std::optional<Step> parseLine(const std::string& raw, const std::string& file, int lineNumber) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(raw);
    } catch (const std::invalid_argument& e) {
        throw ParseError(file, lineNumber, e.what());
    }
    if (tokens.empty()) return std::nullopt;

    Step step;
    step.file = file;
    step.line = lineNumber;
    {
        // The source as written, minus a trailing comment: re-tokenizing keeps quotes honest.
        std::string trimmed = raw;
        size_t start = trimmed.find_first_not_of(" \t");
        trimmed = trimmed.substr(start == std::string::npos ? 0 : start);
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
        step.source = trimmed;
    }
    LineParser p{file, lineNumber, std::move(tokens), 1, {}};
    if (p.tokens[0].quoted) p.fail("a step starts with a word, not \"" + p.verb() + "\"");
    const std::string verb = lower(p.verb());
    // The lower-case verb is written back because usage() compares it with the help forms, which
    // are lower case; otherwise `TAP` would get no usage hint.
    p.tokens[0].text = verb;

    if (verb == "launch") {
        step.kind = StepKind::Launch;
        step.app = p.take("an app (name or bundle identifier)").text;
    } else if (verb == "quit") {
        step.kind = StepKind::Quit;
        if (!p.atEnd()) step.app = p.take("an app").text;
    } else if (verb == "tap") {
        step.kind = StepKind::Tap;
        if (p.atEnd()) p.fail(p.usage("missing where to tap"));
        // A quoted word, or a single word alone, is a label; anything else must be two numbers. So
        // `tap Done` works, but a label of several words needs quotes, as `tap Sign In` would fail
        // on Sign as x.
        if (p.peek().quoted || p.left() == 1) {
            const Token& label = p.take("a label");
            double ignored;
            auto [ptr, ec] = std::from_chars(label.text.data(), label.text.data() + label.text.size(), ignored);
            // A lone number such as `tap 100` is taken for a point with y forgotten, not for a
            // label. `tap "100"` still taps a control labelled 100.
            if (!label.quoted && ec == std::errc() && ptr == label.text.data() + label.text.size())
                p.fail(p.usage("missing y"));
            step.text = label.text;
        } else {
            step.x = p.number("x");
            step.y = p.number("y");
            step.hasPoint = true;
        }
    } else if (verb == "drag") {
        step.kind = StepKind::Drag;
        step.x = p.number("x1");
        step.y = p.number("y1");
        step.x2 = p.number("x2");
        step.y2 = p.number("y2");
        // The options may come in any order, and a repeated one overrides the earlier. One left
        // out keeps the Step default of 0 or an empty folder, which is how a drag without `over`
        // can be told from one with it, since 0 seconds is refused.
        while (!p.atEnd()) {
            std::string word = lower(p.take("over SECONDS, steps N or frames DIR").text);
            if (word == "frames") {
                step.frames = p.take("a folder for the pictures").text;
            } else if (word == "over") {
                step.seconds = p.number("seconds");
                if (step.seconds <= 0) p.fail("a drag takes more than 0 seconds");
            } else if (word == "steps") {
                double n = p.number("number of steps");
                // number() yields a double, so 2.5 has to be refused here; the cast below would
                // quietly cut it to 2.
                if (n < 1 || n != std::floor(n)) p.fail("steps is a whole number of at least 1");
                step.steps = int(n);
            } else {
                p.fail(p.usage("unexpected '" + word + "'"));
            }
        }
    } else if (verb == "swipe-back") {
        step.kind = StepKind::SwipeBack;
        step.word = "middle";
        // `frames` is tested first because oneOf would otherwise reject it as a starting point.
        // The word `from` is optional: `swipe-back edge` and `swipe-back from edge` give the same
        // step.
        if (!p.atEnd() && lower(p.peek().text) != "frames") {
            if (lower(p.peek().text) == "from") p.take("from");
            step.word = p.oneOf("starting point", {"middle", "edge"});
        }
        p.frames(step);
    } else if (verb == "edge-swipe") {
        step.kind = StepKind::EdgeSwipe;
        step.word = p.oneOf("edge", {"leading", "trailing", "left", "right"});
        p.frames(step);
    } else if (verb == "screenshot") {
        step.kind = StepKind::Screenshot;
        step.text = p.take("a file for the picture (e.g. notes.png)").text;
    } else if (verb == "scroll") {
        step.kind = StepKind::Scroll;
        step.y = p.number("distance in points");
    } else if (verb == "push") {
        step.kind = StepKind::Push;
        step.text = p.take("a screen").text;
    } else if (verb == "settings") {
        std::string what = p.oneOf("settings action", {"open", "scroll", "open-row", "back", "rows"});
        if (what == "open") {
            step.kind = StepKind::SettingsOpen;
        } else if (what == "back") {
            step.kind = StepKind::SettingsBack;
        } else if (what == "rows") {
            step.kind = StepKind::SettingsRows;
        } else if (what == "scroll") {
            step.kind = StepKind::SettingsScroll;
            step.y = p.number("offset in points");
        } else {
            step.kind = StepKind::SettingsOpenRow;
            p.keyOrLabel(step, "a row key or \"Label\"");
        }
    } else if (verb == "toggle") {
        step.kind = StepKind::Toggle;
        p.keyOrLabel(step, "a row key or \"Label\"");
        // Stores a boolean. Only on and off are accepted here, unlike in parseValue, which also
        // knows yes, no, true and false.
        step.value = p.oneOf("switch position", {"on", "off"}) == "on";
    } else if (verb == "choose") {
        step.kind = StepKind::Choose;
        p.keyOrLabel(step, "a row key or \"Label\"");
        step.value = parseValue(p.take("a value"));
    } else if (verb == "respring") {
        step.kind = StepKind::Respring;
    } else if (verb == "inspect") {
        step.kind = StepKind::Inspect;
    } else if (verb == "wait") {
        step.kind = StepKind::Wait;
        step.seconds = p.number("seconds");
        // Both ends are allowed, so `wait 0` and `wait 60` pass.
        if (step.seconds < 0 || step.seconds > 60) p.fail("wait between 0 and 60 seconds");
    } else if (verb == "defaults") {
        std::string what = p.oneOf("defaults action", {"write", "delete"});
        step.domain = p.take("a domain").text;
        if (what == "write") {
            step.kind = StepKind::DefaultsWrite;
            step.key = p.take("a key").text;
            step.value = parseValue(p.take("a value"));
        } else {
            step.kind = StepKind::DefaultsDelete;
            // An empty key stands for the whole domain.
            if (!p.atEnd()) step.key = p.take("a key").text;
        }
    } else if (verb == "section") {
        step.kind = StepKind::Section;
        step.text = p.rest("a heading");
        return step;
    } else if (verb == "note") {
        step.kind = StepKind::Note;
        step.text = p.rest("a text");
        return step;
    } else if (verb == "expect") {
        // parseExpect calls done() itself where it is needed, so its step is returned directly.
        return parseExpect(p, std::move(step));
    } else {
        p.fail("unknown step '" + p.tokens[0].text + "' (try `wendlow-sim run --help` for the list)");
    }
    p.done();
    return step;
}

// One bad line does not stop the rest, so a single pass reports all mistakes. The good steps are
// returned along with the errors; a caller that wants all or nothing has to look at `errors`
// before using `steps`. Blank and comment lines give no step but still count, which keeps the
// numbers equal to those in an editor.
Parsed parseText(const std::string& text, const std::string& file) {
    Parsed parsed;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the line feed, so a file with CRLF endings leaves a carriage return
        // behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
            if (auto step = parseLine(line, file, number)) parsed.steps.push_back(std::move(*step));
        } catch (const ParseError& e) {
            parsed.errors.push_back(e);
        }
    }
    return parsed;
}

// An unreadable file is reported through `errors` like any other mistake, so callers have one path
// to handle. An empty file is no error and gives no steps.
Parsed parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Parsed parsed;
        parsed.errors.emplace_back(path, 0, "cannot read the file");
        return parsed;
    }
    std::stringstream content;
    content << in.rdbuf();
    return parseText(content.str(), path);
}

// The forms are searched as well as printed: usage() needs each to begin with its lower-case verb,
// or with "expect" and the kind, and "[not] " must be spelled exactly so. Where several forms
// share a verb, the first one listed is the one shown. The table is built on the first call and
// lives until the program ends, so the reference stays valid.
const std::vector<std::pair<std::string, std::string>>& stepHelp() {
    static const std::vector<std::pair<std::string, std::string>> help = {
        {"launch APP", "start an app (name or bundle id) and make it the current one"},
        {"quit [APP]", "end an app (the current one by default)"},
        {"tap X Y | tap \"Label\"", "tap a point or the control with that label"},
        {"drag X1 Y1 X2 Y2 [over SECONDS] [steps N] [frames DIR]", "drag a finger in a straight line"},
        {"swipe-back [from middle|edge] [frames DIR]", "a quick back swipe across the current screen"},
        {"edge-swipe leading|trailing|left|right [frames DIR]", "swipe in from an edge of the screen"},
        {"screenshot FILE.png", "a picture of what the current app shows, as the phone draws it"},
        {"scroll DY", "scroll the current screen's content by DY points"},
        {"push SCREEN", "let the app push one of its screens"},
        {"settings open", "open the Settings app on the Wendlow pane"},
        {"settings scroll Y", "scroll the pane to offset Y"},
        {"settings open-row KEY|\"Label\"", "open a row's own list (the app list of the exclusion list)"},
        {"settings back", "go back from a row's own list to the pane"},
        {"settings rows", "list the rows on screen, with their values"},
        {"toggle KEY|\"Label\" on|off", "flip a switch of the pane"},
        {"choose KEY|\"Label\" VALUE", "pick a segment by value or title (choose hapticFeedbackStrength 2)"},
        {"respring", "tap the pane's Respring button when it shows, else restart SpringBoard directly"},
        {"wait SECONDS", "let the device settle"},
        {"defaults write DOMAIN KEY VALUE", "store a preference straight into a domain"},
        {"defaults delete DOMAIN [KEY]", "remove a key, or the whole domain"},
        {"inspect", "show what Wendlow attached in the current app: stacks, recognizers, start-up"},
        {"section TEXT", "print a heading"},
        {"note TEXT", "print a remark"},
        {"expect screen \"Title\"", "the current screen has this title"},
        {"expect stack \"A\" \"B\" ...", "the navigation stack, root first"},
        {"expect [not] popped", "the last step popped a screen"},
        {"expect [not] pushed [\"Title\"]", "the last step pushed a screen (back)"},
        {"expect haptic light|medium|heavy|none|sound 1519|sound 1520", "the tap the last step played"},
        {"expect recognizer present|absent", "the back swipe is attached to the current screen"},
        {"expect edge-recognizer present|absent", "the restore swipe is attached to the navigation"},
        {"expect respring-button shown|hidden", "the pane's Respring button"},
        {"expect row KEY|\"Label\" enabled|disabled", "a row of the pane can be used"},
        {"expect default DOMAIN KEY VALUE|absent", "a stored preference"},
        {"expect [not] excluded BUNDLE-ID", "the app is on the exclusion list"},
        {"expect [not] running APP", "the app has a running process"},
        {"expect [not] log TEXT", "a log line containing TEXT since the last step"},
        {"expect state VARIABLE VALUE|absent", "a variable of the tweak in the current app"},
        {"expect startup full|haptic-only|nothing", "what the tweak installed in the current app"},
        {"expect title name|icon", "what the pane's navigation title shows"},
    };
    return help;
}

}  // namespace sim
