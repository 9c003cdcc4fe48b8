// The sentences: each must say exactly what the device showed.
#include <gtest/gtest.h>

#include "Describe.h"

using namespace sim;

namespace {

// The process is the same for every event, so in these tests only kind and text can change what
// the feedback functions report.
device::Event event(const char* kind, const char* text) {
    device::Event e;
    e.kind = kind;
    e.text = text;
    e.process = "Notes";
    return e;
}

// Unwraps the parse result straight away, so the lines passed in must be valid steps. The other
// two arguments are fixed and play no part in the expected sentences.
Step step(const std::string& line) {
    return parseLine(line, "t", 1).value();
}

}  // namespace

TEST(Feedback, NamesTapsAndIgnoresLogLines) {
    std::vector<device::Event> events = {
        event("log", "specifier <PSSpecifier>"),
        event("haptic", "impact heavy (style 2)"),
        event("sound", "system sound 1519"),
    };
    // The log entry is dropped, "impact heavy (style 2)" is turned round into "heavy impact"
    // without its style, and the sound text is kept as it is. The taps stay in event order.
    auto taps = feedbackSeen(events);
    EXPECT_EQ(taps, (std::vector<std::string>{"heavy impact", "system sound 1519"}));
    // A system sound counts as a haptic tap too, hence 2. The count and the plural appear only for
    // several taps; a single tap is named without a number, and an empty list gets its own
    // sentence.
    EXPECT_EQ(feedbackSentence(taps), "2 haptic taps: heavy impact, system sound 1519");
    EXPECT_EQ(feedbackSentence({}), "no haptic tap");
    EXPECT_EQ(feedbackSentence({"light impact"}), "haptic tap: light impact");
}

TEST(Feedback, MatchesExactlyOneTapOfTheWantedKind) {
    // The script word is shorter than the recorded tap: "light" stands for "light impact" and
    // "sound 1520" for "system sound 1520". "none" matches only an empty list, while the other
    // words need a list of exactly one.
    struct Case {
        const char* word;
        std::vector<std::string> taps;
        bool matches;
    } cases[] = {
        {"light", {"light impact"}, true},
        {"light", {"medium impact"}, false},
        {"light", {"light impact", "light impact"}, false},  // a doubled tap is a fault
        {"heavy", {}, false},
        {"none", {}, true},
        {"none", {"light impact"}, false},
        {"sound 1520", {"system sound 1520"}, true},
        {"sound 1520", {"system sound 1519"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feedbackMatches(c.word, c.taps), c.matches) << c.word << " vs " << feedbackSentence(c.taps);
    EXPECT_EQ(feedbackWanted("sound 1519"), "haptic tap: system sound 1519");
}

TEST(Change, SaysPoppedRestoredOrNothing) {
    // Each screen holds its title and the path of titles from the root, ending in that title.
    // Going from pushed to root drops one entry, from deeper to root two; pushed and other have
    // equal depth but different tops.
    Screen root{"Notes", {"Notes"}};
    Screen pushed{"Groceries", {"Notes", "Groceries"}};
    Screen deeper{"Recipes", {"Notes", "Groceries", "Recipes"}};
    Screen other{"Ideas", {"Notes", "Ideas"}};
    // The intent chooses the wording for the same move: root to pushed is "came back" under
    // Restore but "pushed" under Other. The escapes are the UTF-8 bytes of curly quotes. A hex
    // escape swallows any hex digits after it, so a title starting with A to F or a digit would
    // need the literal split after the quote.
    struct Case {
        Screen before, after;
        Intent intent;
        const char* words;
    } cases[] = {
        {pushed, root, Intent::Back, "popped to \xE2\x80\x98Notes\xE2\x80\x99"},
        {pushed, pushed, Intent::Back, "not popped, still on \xE2\x80\x98Groceries\xE2\x80\x99"},
        {root, pushed, Intent::Restore, "\xE2\x80\x98Groceries\xE2\x80\x99 came back"},
        {root, root, Intent::Restore, "nothing came back, still on \xE2\x80\x98Notes\xE2\x80\x99"},
        {root, pushed, Intent::Other, "pushed \xE2\x80\x98Groceries\xE2\x80\x99"},
        {deeper, root, Intent::Back, "now on \xE2\x80\x98Notes\xE2\x80\x99"},  // two at once is not "popped"
        {pushed, other, Intent::Other, "now on \xE2\x80\x98Ideas\xE2\x80\x99"},
    };
    for (const auto& c : cases) EXPECT_EQ(changeWords(c.before, c.after, c.intent), c.words);
    EXPECT_TRUE(poppedOne(pushed, root));
    EXPECT_FALSE(poppedOne(deeper, root));
    // The depth drops from 2 to 1 as in a real pop, so comparing depths alone would accept it;
    // what remains must also be the start of the old path.
    EXPECT_FALSE(poppedOne(pushed, Screen{"Ideas", {"Ideas"}}));  // same depth, other root
    EXPECT_TRUE(pushedOne(root, pushed));
}

TEST(Action, FollowsTheLayoutDirection) {
    Screen groceries{"Groceries", {"Notes", "Groceries"}};
    // Drag lengths are straight-line distances, rounded: 200 across and 20 down is the root of
    // 40400, about 201. The larger axis names the direction. A rightward drag means Back left to
    // right and Restore right to left, while the trailing edge means Restore in both layouts and
    // only its side changes.
    struct Case {
        const char* line;
        bool rightToLeft;
        Intent intent;
        const char* words;
    } cases[] = {
        {"swipe-back", false, Intent::Back, "swiped back from the middle of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"swipe-back from edge", true, Intent::Back,
         "swiped back from the leading edge of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"edge-swipe trailing", false, Intent::Restore,
         "swiped in from the trailing (right) edge of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"edge-swipe trailing", true, Intent::Restore,
         "swiped in from the trailing (left) edge of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"edge-swipe left", true, Intent::Restore, "swiped in from the left edge of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"edge-swipe left", false, Intent::Back, "swiped in from the left edge of \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"drag 100 400 300 420", false, Intent::Back, "dragged right 201 points on \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"drag 100 400 300 420", true, Intent::Restore, "dragged right 201 points on \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"drag 200 300 210 700", false, Intent::Other, "dragged down 400 points on \xE2\x80\x98Groceries\xE2\x80\x99"},
        {"scroll -120", false, Intent::Other, "scrolled \xE2\x80\x98Groceries\xE2\x80\x99 up by 120 points"},
        {"tap \"Milk\"", false, Intent::Other, "tapped \xE2\x80\x98Milk\xE2\x80\x99"},
    };
    for (const auto& c : cases) {
        Step s = step(c.line);
        // Both calls get the same layout flag, since the intent and the side named in the sentence
        // depend on it.
        EXPECT_EQ(intentOf(s, c.rightToLeft), c.intent) << c.line;
        EXPECT_EQ(actionWords(s, groceries, c.rightToLeft), c.words) << c.line;
    }
}

TEST(Startup, NothingMeansNothingInstalled) {
    // Each outcome satisfies exactly one of the three expectations. "haptic only (haptics off)"
    // begins like "haptic only" yet counts as nothing, so matching by prefix would put it in the
    // wrong column.
    struct Case {
        const char* outcome;
        bool full, hapticOnly, nothing;
    } cases[] = {
        {"full", true, false, false},
        {"haptic only", false, true, false},
        {"haptic only (haptics off)", false, false, true},  // excluded with haptics off: nothing installed
        {"switched off", false, false, true},
        {"home screen not allowed", false, false, true},
        {"left alone", false, false, true},
        {"not loaded", false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startupMatches("full", c.outcome), c.full) << c.outcome;
        EXPECT_EQ(startupMatches("haptic-only", c.outcome), c.hapticOnly) << c.outcome;
        EXPECT_EQ(startupMatches("nothing", c.outcome), c.nothing) << c.outcome;
        // Every outcome in the table must have some sentence; only the one for "switched off" is
        // checked word for word.
        EXPECT_FALSE(startupWords(c.outcome).empty());
    }
    EXPECT_EQ(startupWords("switched off"), "Wendlow is switched off");
}

TEST(Stored, SaysWhatChangedInTheDomain) {
    const Json seeded = {{"alreadyMigratedToAltList", true}, {"blacklistedApps", {"com.reddit.Reddit", "com.spotify.client"}}};
    // Keys with equal values are left out, so two equal domains give an empty string. A new or
    // changed plain value reads "stored" with the new value only. Lists are compared by entry,
    // additions before removals, and the closing count is the new length: 2 + 1 - 1 gives "2 in
    // all".
    struct Case {
        Json before, after;
        std::string words;
    } cases[] = {
        {seeded, seeded, ""},
        {seeded, Json::object(), "removed alreadyMigratedToAltList, removed blacklistedApps"},
        {Json::object(), {{"enabled", false}}, "stored enabled = false"},
        {{{"hapticFeedbackStrength", 0}}, {{"hapticFeedbackStrength", 2}}, "stored hapticFeedbackStrength = 2"},
        {seeded,
         {{"alreadyMigratedToAltList", true}, {"blacklistedApps", {"com.reddit.Reddit", "com.spotify.client", "com.example.notes"}}},
         "added com.example.notes to blacklistedApps (3 in all)"},
        {seeded,
         {{"alreadyMigratedToAltList", true}, {"blacklistedApps", {"com.spotify.client", "com.example.notes"}}},
         "added com.example.notes to blacklistedApps, removed com.reddit.Reddit from blacklistedApps (2 in all)"},
    };
    for (const auto& c : cases) EXPECT_EQ(storedChange(c.before, c.after), c.words) << c.after.dump();
}
