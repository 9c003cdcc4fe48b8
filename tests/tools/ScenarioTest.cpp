// The scenario language: what each kind of line becomes, and the errors a
// mistyped line gets, with the file and line in front.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Scenario.h"

using namespace sim;

// Pins the scenario language layer by layer: tokenize splits a line into words with a quoted flag,
// parseLine turns the words into one Step or throws a ParseError, and parseText and parseFile
// gather steps and errors for a whole input. The quoted flag matters all the way through, since it
// separates a label from a key and the text "absent" from the bare word absent. parseValue applies
// the same distinction when it picks a JSON type. Most tests are tables of lines with their
// expected fields, so a new form of a step usually means a new row.
TEST(Tokenize, GroupsQuotedWordsAndStopsAtComments) {
    // The flag is kept per word because the quote marks themselves are gone from the text. A #
    // opens a comment only where a new word could start: 2#x stays one word, and a # within quotes
    // is plain text.
    struct Case {
        const char* line;
        std::vector<std::string> words;
        std::vector<bool> quoted;
    } cases[] = {
        {"tap \"Long Note\"", {"tap", "Long Note"}, {false, true}},
        {"tap \xE2\x80\x9CLong Note\xE2\x80\x9D  # curly quotes", {"tap", "Long Note"}, {false, true}},
        {"push 'a b'", {"push", "a b"}, {false, true}},
        {"note \"say \\\"hi\\\" \\\\ ok\"", {"note", "say \"hi\" \\ ok"}, {false, true}},
        {"expect screen \"# not a comment\" # a comment", {"expect", "screen", "# not a comment"}, {false, false, true}},
        {"  \t ", {}, {}},
        {"# only a comment", {}, {}},
        {"choose hapticFeedbackStrength 2#x", {"choose", "hapticFeedbackStrength", "2#x"}, {false, false, false}},
    };
    for (const auto& c : cases) {
        auto tokens = tokenize(c.line);
        // Has to be an ASSERT, because the loop below indexes words and quoted by the token count.
        ASSERT_EQ(tokens.size(), c.words.size()) << c.line;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].text, c.words[i]) << c.line;
            EXPECT_EQ(tokens[i].quoted, c.quoted[i]) << c.line;
        }
    }
    // The tokenizer knows neither file nor line, so it throws a plain std::invalid_argument. The
    // same input given to parseLine comes out as a ParseError with the place in front.
    EXPECT_THROW(tokenize("tap \"Groceries"), std::invalid_argument);
}

TEST(ParseLine, ReadsEveryKindOfStep) {
    // ASSERT macros cannot be used in a lambda that returns a value, so an empty result is
    // recorded with EXPECT and replaced by a default Step. The checks that follow then compare
    // plain fields instead of reading an empty optional.
    auto parse = [](const std::string& line) {
        auto step = parseLine(line, "t.scenario", 7);
        EXPECT_TRUE(step.has_value()) << line;
        return step.value_or(Step{});
    };

    Step tapPoint = parse("tap 120 300.5");
    EXPECT_EQ(tapPoint.kind, StepKind::Tap);
    // hasPoint tells the two forms of tap apart; with a label it is false and the text field names
    // the target.
    EXPECT_TRUE(tapPoint.hasPoint);
    EXPECT_DOUBLE_EQ(tapPoint.y, 300.5);

    // The step word is matched without regard to case, while the label keeps its capitals.
    Step tapLabel = parse("TAP \"Groceries\"");
    EXPECT_EQ(tapLabel.kind, StepKind::Tap);
    EXPECT_FALSE(tapLabel.hasPoint);
    EXPECT_EQ(tapLabel.text, "Groceries");
    EXPECT_EQ(tapLabel.location(), "t.scenario:7");

    Step drag = parse("drag 10 20 30 40 over 0.5 steps 12");
    EXPECT_EQ(drag.kind, StepKind::Drag);
    EXPECT_DOUBLE_EQ(drag.x2, 30);
    EXPECT_DOUBLE_EQ(drag.y2, 40);
    EXPECT_DOUBLE_EQ(drag.seconds, 0.5);
    EXPECT_EQ(drag.steps, 12);

    // With no starting place given the swipe begins in the middle, and the word "from" may be left
    // out.
    EXPECT_EQ(parse("swipe-back").word, "middle");
    EXPECT_EQ(parse("swipe-back from edge").word, "edge");
    EXPECT_EQ(parse("swipe-back middle").word, "middle");
    // The side is stored in lower case, so code that reads the step can compare it with "trailing"
    // directly.
    EXPECT_EQ(parse("edge-swipe Trailing").word, "trailing");

    // A bare word is a settings key and a quoted one is a row label; byLabel records which was
    // written. The value is JSON, so off has to arrive as the boolean false and not as text.
    Step toggleKey = parse("toggle enabled off");
    EXPECT_EQ(toggleKey.kind, StepKind::Toggle);
    EXPECT_EQ(toggleKey.key, "enabled");
    EXPECT_FALSE(toggleKey.byLabel);
    EXPECT_EQ(toggleKey.value, false);

    Step toggleLabel = parse("toggle \"Haptic feedback\" on");
    EXPECT_TRUE(toggleLabel.byLabel);
    EXPECT_EQ(toggleLabel.value, true);

    Step choose = parse("choose hapticFeedbackStrength 2");
    EXPECT_EQ(choose.value, 2);

    // The inner quotes must survive tokenizing, since the value is read as JSON. Without them the
    // brackets would hold a bare com.example.notes, which is not valid JSON.
    Step write = parse("defaults write com.mavrello.wendlow blacklistedApps [\"com.example.notes\"]");
    EXPECT_EQ(write.kind, StepKind::DefaultsWrite);
    EXPECT_EQ(write.value, Json::array({"com.example.notes"}));

    // Leaving out the key is allowed for a delete and shows up as an empty key, not as an error.
    Step remove = parse("defaults delete com.mavrello.wendlow");
    EXPECT_EQ(remove.kind, StepKind::DefaultsDelete);
    EXPECT_TRUE(remove.key.empty());

    // A heading needs no quotes: text takes the rest of the line without the comment and the
    // spaces before it, while source keeps the line exactly as written.
    Step section = parse("section Swipe back from anywhere   # heading");
    EXPECT_EQ(section.text, "Swipe back from anywhere");
    EXPECT_EQ(section.source, "section Swipe back from anywhere   # heading");

    Step openRow = parse("settings open-row \"Choose Apps\"");
    EXPECT_EQ(openRow.kind, StepKind::SettingsOpenRow);
    EXPECT_TRUE(openRow.byLabel);
    EXPECT_EQ(parse("settings back").kind, StepKind::SettingsBack);
    EXPECT_EQ(parse("settings rows").kind, StepKind::SettingsRows);
    EXPECT_EQ(parse("inspect").kind, StepKind::Inspect);
    EXPECT_DOUBLE_EQ(parse("wait 0.25").seconds, 0.25);
    // A blank or comment line is neither a step nor an error, so callers have to check the
    // optional before using it.
    EXPECT_FALSE(parseLine("   # nothing here", "t", 1).has_value());

    Step shot = parse("screenshot \"pane shots/pane.png\"");
    EXPECT_EQ(shot.kind, StepKind::Screenshot);
    EXPECT_EQ(shot.text, "pane shots/pane.png");
}

TEST(ParseLine, GesturesTakeAFramesFolderAtTheEnd) {
    // In "swipe-back frames back" the word frames must be taken as the option and not as a
    // starting place, so word stays "middle" and the folder is "back". The drag rows put frames
    // before over in one case and after steps in the other, and both orders are accepted. Without
    // the option the folder is empty.
    struct Case {
        const char* line;
        StepKind kind;
        std::string word, frames;
    };
    for (const Case& c : std::vector<Case>{
             {"swipe-back frames back", StepKind::SwipeBack, "middle", "back"},
             {"swipe-back from edge frames \"my frames\"", StepKind::SwipeBack, "edge", "my frames"},
             {"swipe-back edge", StepKind::SwipeBack, "edge", ""},
             {"edge-swipe trailing frames out/restore", StepKind::EdgeSwipe, "trailing", "out/restore"},
             {"drag 10 20 300 20 frames d over 0.4", StepKind::Drag, "", "d"},
             {"drag 10 20 300 20 steps 4 frames d", StepKind::Drag, "", "d"},
         }) {
        auto step = parseLine(c.line, "t.scenario", 1);
        ASSERT_TRUE(step.has_value()) << c.line;
        EXPECT_EQ(step->kind, c.kind) << c.line;
        EXPECT_EQ(step->word, c.word) << c.line;
        EXPECT_EQ(step->frames, c.frames) << c.line;
    }
}

TEST(ParseLine, ReadsExpectations) {
    // The word field carries the expected state, and a system sound keeps its number in the same
    // string, as in "sound 1520". A leading "not" sets only the negated flag; the kind stays the
    // same as in the positive form.
    struct Case {
        const char* line;
        ExpectKind kind;
        bool negated;
        std::string word;
    } cases[] = {
        {"expect popped", ExpectKind::Popped, false, ""},
        {"expect not popped", ExpectKind::Popped, true, ""},
        {"expect haptic light", ExpectKind::Haptic, false, "light"},
        {"expect haptic sound 1520", ExpectKind::Haptic, false, "sound 1520"},
        {"expect haptic none", ExpectKind::Haptic, false, "none"},
        {"expect recognizer absent", ExpectKind::Recognizer, false, "absent"},
        {"expect edge-recognizer present", ExpectKind::EdgeRecognizer, false, "present"},
        {"expect respring-button shown", ExpectKind::RespringButton, false, "shown"},
        {"expect row hapticFeedbackStrength disabled", ExpectKind::Row, false, "disabled"},
        {"expect startup haptic-only", ExpectKind::Startup, false, "haptic-only"},
        {"expect title icon", ExpectKind::Title, false, "icon"},
        {"expect not running Notes", ExpectKind::Running, true, ""},
        {"expect not excluded com.example.notes", ExpectKind::Excluded, true, ""},
    };
    for (const auto& c : cases) {
        auto step = parseLine(c.line, "t", 1);
        // Stops before the optional is dereferenced below.
        ASSERT_TRUE(step) << c.line;
        EXPECT_EQ(step->kind, StepKind::Expect) << c.line;
        EXPECT_EQ(step->expect, c.kind) << c.line;
        EXPECT_EQ(step->negated, c.negated) << c.line;
        EXPECT_EQ(step->word, c.word) << c.line;
    }

    auto stack = parseLine("expect stack \"Notes\" \"Groceries\"", "t", 1);
    EXPECT_EQ(stack->titles, (std::vector<std::string>{"Notes", "Groceries"}));
    // A bare absent becomes a JSON null, meaning no value is stored. Quoted, as in the next case,
    // it is the ordinary string "absent", so a default that really holds that text can still be
    // checked.
    auto absent = parseLine("expect default com.mavrello.wendlow enabled absent", "t", 1);
    EXPECT_TRUE(absent->value.is_null());
    auto text = parseLine("expect default com.x name \"absent\"", "t", 1);
    EXPECT_EQ(text->value, "absent");
    // The words after log are joined with a space into one text, so a phrase can be searched for
    // without quotes.
    auto log = parseLine("expect log enableDisableCellIfNeededForKey enabled", "t", 1);
    EXPECT_EQ(log->text, "enableDisableCellIfNeededForKey enabled");
    auto state = parseLine("expect state shouldRecognizeSimultaneousGestures true", "t", 1);
    EXPECT_EQ(state->key, "shouldRecognizeSimultaneousGestures");
    EXPECT_EQ(state->value, true);
    // absent means the same for a state variable as for a default.
    EXPECT_TRUE(parseLine("expect state loaded absent", "t", 1)->value.is_null());
    EXPECT_EQ(parseLine("expect state appName \"absent\"", "t", 1)->value, "absent");
}

TEST(ParseLine, NamesTheFileTheLineAndTheProblem) {
    // Messages are compared in full, including the usage text and the lists of choices, so adding
    // an expectation or changing a usage line means editing these rows too. Missing and malformed
    // input are told apart: "tap 100" lacks y, while "tap 100 abc" has a y that is not a number.
    // Range limits have rows as well: a drag over 0 seconds and a wait of 120 are both refused.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"jump 3", "x.scenario:12: unknown step 'jump' (try `wendlow-sim run --help` for the list)"},
        {"tap", "x.scenario:12: missing where to tap (usage: tap X Y | tap \"Label\")"},
        {"tap 100", "x.scenario:12: missing y (usage: tap X Y | tap \"Label\")"},
        {"tap 100 abc", "x.scenario:12: 'abc' is not a number (y)"},
        {"tap \"Groceries", "x.scenario:12: a quote is not closed"},
        {"drag 1 2 3", "x.scenario:12: missing y2 (usage: drag X1 Y1 X2 Y2 [over SECONDS] [steps N] [frames DIR])"},
        {"drag 1 2 3 4 over 0", "x.scenario:12: a drag takes more than 0 seconds"},
        {"drag 1 2 3 4 slowly", "x.scenario:12: unexpected 'slowly' (usage: drag X1 Y1 X2 Y2 [over SECONDS] [steps N] [frames DIR])"},
        {"edge-swipe top", "x.scenario:12: 'top' is not a edge (one of: leading, trailing, left, right)"},
        {"toggle enabled maybe", "x.scenario:12: 'maybe' is not a switch position (one of: on, off)"},
        {"launch", "x.scenario:12: missing an app (name or bundle identifier) (usage: launch APP)"},
        {"launch Notes now", "x.scenario:12: unexpected 'now' (usage: launch APP)"},
        {"wait 120", "x.scenario:12: wait between 0 and 60 seconds"},
        {"expect", "x.scenario:12: missing what to expect (one of: screen, stack, popped, pushed, haptic, recognizer, "
                   "edge-recognizer, respring-button, row, default, excluded, running, log, state, startup, title)"},
        {"expect tapped", "x.scenario:12: unknown expectation 'tapped' (one of: screen, stack, popped, pushed, haptic, "
                          "recognizer, edge-recognizer, respring-button, row, default, excluded, running, log, state, "
                          "startup, title)"},
        {"expect haptic strong", "x.scenario:12: 'strong' is not a haptic tap (one of: light, medium, heavy, none, sound)"},
        {"expect haptic sound 1000", "x.scenario:12: system sound 1000 is not a tap (1519 or 1520)"},
        {"expect not screen \"Notes\"", "x.scenario:12: 'expect not screen' is not a check; say what you expect instead"},
        {"expect popped twice", "x.scenario:12: unexpected 'twice' (usage: expect [not] popped)"},
        {"expect row enabled", "x.scenario:12: missing row state (usage: expect row KEY|\"Label\" enabled|disabled)"},
        {"expect stack", "x.scenario:12: missing screen titles (usage: expect stack \"First\" \"Second\" ...)"},
        {"\"tap\" 1 2", "x.scenario:12: a step starts with a word, not \"tap\""},
        {"screenshot", "x.scenario:12: missing a file for the picture (e.g. notes.png) (usage: screenshot FILE.png)"},
        {"swipe-back frames", "x.scenario:12: missing a folder for the pictures (usage: swipe-back [from middle|edge] [frames DIR])"},
        {"edge-swipe left frames a b", "x.scenario:12: unexpected 'b' (usage: edge-swipe leading|trailing|left|right [frames DIR])"},
        {"settings close", "x.scenario:12: 'close' is not a settings action (one of: open, scroll, open-row, back, rows)"},
    };
    for (const auto& c : cases) {
        // Caught by hand because both the message and the line member are compared. The
        // ADD_FAILURE is reached only if parseLine returns normally; an exception of another type
        // leaves the loop and fails the test.
        try {
            parseLine(c.line, "x.scenario", 12);
            ADD_FAILURE() << "no error for: " << c.line;
        } catch (const ParseError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.line;
            EXPECT_EQ(e.line, 12);
        }
    }
}

TEST(ParseText, CollectsEveryBadLineAndKeepsTheGoodOnes) {
    Parsed parsed = parseText("launch Notes\r\n\n# comment\njump\ntap \"Groceries\"\nexpect poped\n", "f.scenario");
    ASSERT_EQ(parsed.steps.size(), 2u);
    EXPECT_EQ(parsed.steps[0].line, 1);
    EXPECT_EQ(parsed.steps[0].app, "Notes");
    EXPECT_EQ(parsed.steps[1].line, 5);
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 4);
    EXPECT_EQ(parsed.errors[1].line, 6);
    // The first 41 characters end just after 'poped', which leaves the list of valid expectations
    // out of the comparison.
    EXPECT_EQ(std::string(parsed.errors[1].what()).substr(0, 41), "f.scenario:6: unknown expectation 'poped'");
}

TEST(ParseText, MissingFileIsAnErrorNotACrash) {
    Parsed parsed = parseFile("/nonexistent/none.scenario");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(std::string(parsed.errors[0].what()), "/nonexistent/none.scenario:0: cannot read the file");
}

TEST(ParseValue, InfersTheTypeAUserMeans) {
    // Quoting always wins in these rows: "2" and "yes" in quotes stay strings. Unquoted switch
    // words become booleans in either case, numbers become numbers, and well-formed JSON is
    // parsed. What fails to parse falls back to text instead of raising an error, as [broken does;
    // inf stays text too, though C's number parsing would accept it.
    struct Case {
        Token token;
        Json value;
    } cases[] = {
        {{"true", false}, true},  {{"NO", false}, false},      {{"on", false}, true},
        {{"2", false}, 2},        {{"-1", false}, -1},         {{"0.5", false}, 0.5},
        {{"2", true}, "2"},       {{"yes", true}, "yes"},      {{"com.x", false}, "com.x"},
        {{"[1,\"a\"]", false}, Json::array({1, "a"})},         {{"[broken", false}, "[broken"},
        {{"{\"a\":1}", false}, Json{{"a", 1}}},                {{"inf", false}, "inf"},
    };
    for (const auto& c : cases) {
        Json value = parseValue(c.token);
        EXPECT_EQ(value, c.value) << c.token.text;
        // JSON numbers of different types can compare equal, 2 and 2.0 for example, so equality
        // alone would not notice an integer stored as a floating-point value.
        EXPECT_EQ(value.type(), c.value.type()) << c.token.text;
    }
}
