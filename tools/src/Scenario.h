// The scenario language of wendlow-sim: one step a line, `#` starts a comment.
//
//   launch Notes
//   push "Groceries"
//   swipe-back from middle
//   expect popped
//   expect haptic light
//   screenshot notes.png
//
// Parsing never touches a device, so a file with a mistake in line 40 is
// rejected before line 1 runs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

using Json = nlohmann::json;

// One word of a line; `quoted` tells "Enabled" (a row's label) from enabled (a key).
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words. Double quotes (ASCII or “curly”) and single quotes
// group words; inside double quotes \" and \\ escape. An unquoted `#` at the
// start of a word ends the line. Throws std::invalid_argument on an open quote.
std::vector<Token> tokenize(const std::string& line);

enum class StepKind {
    Launch, Quit, Tap, Drag, SwipeBack, EdgeSwipe, Scroll, Push,
    SettingsOpen, SettingsScroll, SettingsOpenRow, SettingsBack, SettingsRows, Toggle, Choose, Respring,
    Wait, DefaultsWrite, DefaultsDelete, Section, Note, Inspect, Screenshot, Expect,
};

enum class ExpectKind {
    Screen,          // expect screen "Title"
    Stack,           // expect stack "A" "B"
    Popped,          // expect [not] popped
    Pushed,          // expect pushed ["Title"]
    Haptic,          // expect haptic light|medium|heavy|none|sound 1519|sound 1520
    Recognizer,      // expect recognizer present|absent  (the back swipe on the top screen)
    EdgeRecognizer,  // expect edge-recognizer present|absent  (the restore swipe)
    RespringButton,  // expect respring-button shown|hidden
    Row,             // expect row KEY enabled|disabled
    Default,         // expect default DOMAIN KEY VALUE|absent
    Excluded,        // expect [not] excluded BUNDLE-ID
    Running,         // expect [not] running APP
    Log,             // expect [not] log "text"
    State,           // expect state VARIABLE VALUE  (the tweak's state record in the current app)
    Startup,         // expect startup full|haptic-only|nothing
    Title,           // expect title name|icon  (the pane's navigation title)
};

struct Step {
    std::string file;
    int line = 0;
    std::string source;  // the line as written, without comment and outer spaces

    StepKind kind = StepKind::Note;
    ExpectKind expect = ExpectKind::Screen;
    bool negated = false;        // expect not ...

    std::string app;             // launch, quit, running
    std::string text;            // tap label, push screen, section/note text, log text, pushed title, screenshot file
    std::string key;             // toggle/choose/open-row/row: key, or label when byLabel
    bool byLabel = false;
    std::string domain;          // defaults, expect default
    Json value;                  // choose, defaults write, expect default/state (null: absent)
    std::string word;            // swipe-back middle|edge; edge-swipe edge; haptic/recognizer/row words
    std::vector<std::string> titles;  // expect stack
    double x = 0, y = 0, x2 = 0, y2 = 0;
    bool hasPoint = false;       // tap X Y (else by label)
    double seconds = 0;          // drag over, wait
    int steps = 0;               // drag steps (0: the device's default)
    std::string frames;          // drag, swipe-back, edge-swipe: keep a picture of every touch in this folder

    std::string location() const { return file + ":" + std::to_string(line); }
};

struct ParseError : std::runtime_error {
    ParseError(std::string file, int line, const std::string& message);
    std::string file;
    int line;
    std::string message;  // without the location
};

// Parses one line; nullopt for blank and comment lines. Throws ParseError.
std::optional<Step> parseLine(const std::string& line, const std::string& file, int lineNumber);

struct Parsed {
    std::vector<Step> steps;
    std::vector<ParseError> errors;  // every bad line, in order
};
Parsed parseText(const std::string& text, const std::string& file);
// Reads and parses a file; a file that cannot be read gives one error at line 0.
Parsed parseFile(const std::string& path);

// A value as the user types it: true/false/yes/no/on/off → boolean, 12 → integer,
// 0.5 → real, [..] or {..} → JSON, anything else (and anything quoted) → string.
Json parseValue(const Token& token);
// The same value written back the way the user would type it.
std::string valueWords(const Json& value);

// One line of help per step, for `help` in the shell and `run --help`.
const std::vector<std::pair<std::string, std::string>>& stepHelp();

}  // namespace sim
