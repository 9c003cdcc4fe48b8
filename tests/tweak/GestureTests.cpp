// The gestures in running apps: touches through the touch driver for the
// swipes, and the decision tables through the installed methods, each case in
// a fresh app process, in both layout directions.
#include <gtest/gtest.h>

#include "TweakDevice.h"

using namespace tweaktest;

namespace {

constexpr const char* kNotes = "/var/containers/Bundle/Application/0D6C4A52/Notes.app/Notes";

struct App {
    const char* launchPath;
    const char* bundle;
};
constexpr App kNotesApp{kNotes, "com.apple.mobilenotes"};
constexpr App kMessages{"/Applications/MobileSMS.app/MobileSMS", "com.apple.MobileSMS"};
constexpr App kMessenger{"/var/containers/Bundle/Application/Y/Messenger.app/Messenger", "com.facebook.Messenger"};
constexpr App kSettings{"/Applications/Preferences.app/Preferences", "com.apple.Preferences"};

json runCase(const char* name, bool rightToLeft, const App& app = kNotesApp, const std::string& settings = "") {
    TweakDevice device;
    device.installApp(app.launchPath, app.bundle);
    if (!settings.empty()) device.writeSettings(settings);
    std::vector<std::string> arguments{"--case", name};
    if (rightToLeft) arguments.push_back("--rtl");
    json report = device.run(app.launchPath, arguments);
    return report.is_null() ? json(nullptr) : report["case"];
}

const json kLightTap = json::array({{{"kind", "impact"}, {"value", 0}}});

class Gestures : public ::testing::TestWithParam<bool> {};

std::string direction(const ::testing::TestParamInfo<bool>& info) { return info.param ? "RightToLeft" : "LeftToRight"; }

}  // namespace

TEST_P(Gestures, BackSwipeFromTheMiddlePopsAndTaps) {
    json result = runCase("back-swipe", GetParam());
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["attached"], true);
    EXPECT_EQ(result["inViewRecognizers"], true);
    EXPECT_EQ(result["delegateIsNavigation"], true);
    EXPECT_EQ(result["targetIsInteraction"], true);
    EXPECT_EQ(result["rootAttached"], false);
    EXPECT_EQ(result["recognizersAfterRelayout"], result["recognizersOnPushedView"]);
    EXPECT_EQ(result["popped"], true);
    EXPECT_EQ(result["recorded"], true);  // the interactive pop went through popViewControllerAnimated:
    EXPECT_EQ(result["haptics"], kLightTap);
}

TEST_P(Gestures, DragsThatAreNotBackSwipesDoNothing) {
    for (const char* name : {"vertical-drag", "forward-drag"}) {
        SCOPED_TRACE(name);
        json result = runCase(name, GetParam());
        ASSERT_TRUE(result.is_object());
        EXPECT_EQ(result["popped"], false);
        EXPECT_EQ(result["haptics"], json::array());
    }
    json root = runCase("root", GetParam());
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root["rootAttached"], false);
    EXPECT_EQ(root["depth"], 1);
}

TEST_P(Gestures, TrailingEdgeSwipeBringsThePoppedScreenBack) {
    json result = runCase("restore", GetParam());
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["edgeRecognizer"], true);
    EXPECT_EQ(result["edges"], GetParam() ? 2 : 8);
    EXPECT_EQ(result["edgeOnNavigationView"], true);
    EXPECT_EQ(result["popped"], true);
    EXPECT_EQ(result["restored"], true);
    EXPECT_EQ(result["recordKept"], true);
    EXPECT_EQ(result["haptics"], json::array({kLightTap[0], kLightTap[0]}));  // the pop's and the restore's
    EXPECT_EQ(result["restoredAgain"], true);
}

TEST_P(Gestures, BackDirectionFollowsVelocityAndLayout) {
    const bool rtl = GetParam();
    json result = runCase("velocity-table", rtl);
    ASSERT_TRUE(result.is_object());
    const std::pair<const char*, bool> backwards[] = {
        {"120,80", !rtl}, {"-120,80", rtl}, {"80,80", false}, {"80,-80", false}, {"0,0", false},
        {"0,50", false},  {"120,-80", !rtl}, {"nan,0", false}, {"-120,nan", false}};
    for (const auto& [velocity, begins] : backwards) {
        EXPECT_EQ(result["shouldBegin"][velocity], begins) << velocity;
        EXPECT_EQ(result["simultaneous"][velocity], false) << velocity;  // not a messaging app
    }
    EXPECT_EQ(result["edgeShouldBegin"], true);
    EXPECT_EQ(result["edgeSimultaneous"], false);
    EXPECT_EQ(result["strangerShouldBegin"], true);
    EXPECT_EQ(result["strangerSimultaneous"], false);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Gestures, ::testing::Values(false, true), direction);

// Messages and Messenger let the dismiss pan run beside the app's own pan.
TEST(Simultaneity, MessagingAppsShareTheSwipeWithTheirOwnRecognizers) {
    struct Case {
        App app;
        bool popped;
    };
    for (const Case& c : {Case{kNotesApp, false}, Case{kMessages, true}, Case{kMessenger, true}}) {
        SCOPED_TRACE(c.app.bundle);
        json result = runCase("simultaneous", false, c.app);
        ASSERT_TRUE(result.is_object());
        EXPECT_EQ(result["appRecognizerRecognized"], true);
        EXPECT_EQ(result["popped"], c.popped);
    }
    json messages = runCase("velocity-table", false, kMessages);
    json messenger = runCase("velocity-table", false, kMessenger);
    ASSERT_TRUE(messages.is_object() && messenger.is_object());
    for (auto& [velocity, begins] : messages["shouldBegin"].items()) {
        EXPECT_EQ(messages["simultaneous"][velocity], true) << velocity;
        EXPECT_EQ(messenger["simultaneous"][velocity], messenger["shouldBegin"][velocity]) << velocity;
    }
    EXPECT_EQ(messages["strangerSimultaneous"], false);
    EXPECT_EQ(messenger["strangerSimultaneous"], false);
}

// Taps by support level and strength; nothing at all while switched off.
TEST(Haptics, TapFollowsSupportLevelAndStrength) {
    json table = runCase("haptic-table", false);
    ASSERT_TRUE(table.is_array());
    ASSERT_EQ(table.size(), 40u);
    for (const json& row : table) {
        SCOPED_TRACE(row.dump());
        const bool on = row["enabled"];
        const long level = row["level"];
        const long strength = row["strength"];
        json expected = json::array();
        if (on && level == 1) expected.push_back({{"kind", "sound"}, {"value", strength == 2 ? 1520 : 1519}});
        if (on && level == 2 && strength >= 0 && strength <= 2) expected.push_back({{"kind", "impact"}, {"value", strength}});
        EXPECT_EQ(row["haptics"], expected);
        // The previous implementation ran first, with the value untouched.
        EXPECT_EQ(row["previousCall"], (json{{"percent", 0.5}, {"tapsBefore", 0}}));
        EXPECT_EQ(row["levelQueries"], on ? 1 : 0);
    }
}

TEST(Restore, EdgeActionStatesRecordsAndStacks) {
    json result = runCase("restore-table", false);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["popReturned"], true);
    EXPECT_EQ(result["recorded"], true);
    EXPECT_EQ(result["popOfRootReturned"], true);
    EXPECT_EQ(result["rootRecord"], true);
    for (auto& [state, outcome] : result["states"].items()) {
        EXPECT_EQ(outcome["shown"], state == "1") << state;
        EXPECT_EQ(outcome["taps"], state == "1" ? 1 : 0) << state;
    }
    EXPECT_EQ(result["records"]["none"], (json{{"depth", 1}, {"taps", 0}}));
    EXPECT_EQ(result["records"]["emptyNavigation"], (json{{"depth", 1}, {"taps", 0}}));
    EXPECT_EQ(result["records"]["navigationWithStack"], (json{{"depth", 2}, {"taps", 1}}));
    // The app put the popped screen back below the top: no second push, no tap, nothing moves.
    EXPECT_EQ(result["recordInStack"], (json{{"depth", 2}, {"taps", 0}, {"order", true}, {"recordKept", true}}));
    EXPECT_EQ(result["depthAfterEmptying"], 0);  // only Settings refuses to empty a stack
    EXPECT_EQ(result["edgeRecognizer"], true);
    EXPECT_EQ(result["edgeRecognizerWhenOff"], false);
    EXPECT_EQ(result["recordedWhenOff"], true);

    json settings = runCase("restore-table", false, kSettings);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings["depthAfterEmptying"], 2);
    EXPECT_EQ(settings["depthAfterOne"], 1);

    json messages = runCase("restore-table", false, kMessages);
    ASSERT_TRUE(messages.is_object());
    EXPECT_EQ(messages["edgeRecognizer"], false);  // Messages keeps its own trailing-edge gesture
    EXPECT_EQ(messages["recorded"], true);
}

// A screen moved from one navigation controller to another gets a pan for the
// one that shows it; the swipe pops that stack, even after the first is gone.
TEST_P(Gestures, MovedScreenSwipesBackInTheStackThatShowsIt) {
    json result = runCase("moved-screen", GetParam());
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["firstPan"], true);
    EXPECT_EQ(result["replaced"], true);
    EXPECT_EQ(result["delegateIsShowing"], true);
    EXPECT_EQ(result["oldRemoved"], true);
    EXPECT_EQ(result["sameCount"], true);
    EXPECT_EQ(result["poppedShowing"], true);
    EXPECT_EQ(result["haptics"], kLightTap);
}

// A cancelled back swipe keeps its screen; the record it wrote names a
// screen still in the stack, which the trailing-edge swipe never pushes again.
TEST_P(Gestures, CancelledBackSwipeLeavesNothingToBringBack) {
    json result = runCase("cancelled-pop", GetParam());
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["stayed"], true);
    EXPECT_EQ(result["recorded"], true);
    EXPECT_EQ(result["tapsAfterCancel"], 0);
    EXPECT_EQ(result["edgeSwipeWhileShown"], (json{{"depth", 2}, {"top", true}, {"taps", 0}}));
    EXPECT_EQ(result["restoredAfterPop"], true);
    EXPECT_EQ(result["haptics"], json::array({kLightTap[0], kLightTap[0]}));  // the completed pop's and the restore's
}

// Switched off at the first layout and on at the next: the recognizer comes then.
TEST(BackSwipe, OptionTakesEffectAtTheNextLayout) {
    json off = runCase("back-swipe", false, kNotesApp, "<key>backGestureOnWholePageEnabled</key><false/>");
    ASSERT_TRUE(off.is_object());
    EXPECT_EQ(off["attached"], false);
    EXPECT_EQ(off["popped"], false);
}

// Each precondition of the attachment, met late: the next layout attaches,
// and nothing is stored or loaded before that.
TEST(BackSwipe, PreconditionsMetLaterAttachAtTheNextLayout) {
    json result = runCase("layout-table", false);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["offScreenViewLoaded"], false);
    EXPECT_EQ(result["attachedWhileOff"], false);
    EXPECT_EQ(result["attachedOnceOn"], true);
    ASSERT_EQ(result["interaction"].size(), 3u);
    EXPECT_EQ(result["interaction"][0]["attached"], false);  // none
    EXPECT_EQ(result["interaction"][1]["attached"], false);  // one without handleNavigationTransition:
    EXPECT_EQ(result["interaction"][2]["attached"], true);
    EXPECT_EQ(result["interaction"][2]["recognizers"].get<int>(),
              result["interaction"][1]["recognizers"].get<int>() + 1);
}

TEST(AttachedProperties, StoreStrongReferencesPerHolder) {
    json result = runCase("properties", false);
    ASSERT_TRUE(result.is_object());
    for (const char* check : {"neverWritten", "storedIdentity", "storeTakesShare", "replaceGivesUpShare", "nilRemoves",
                              "independent", "anyClass", "holderEndReleases"}) {
        EXPECT_EQ(result[check], true) << check;
    }
}
