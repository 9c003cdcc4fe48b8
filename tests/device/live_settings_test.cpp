// A change in the settings pane reaching apps that are running: the options
// read at use follow at once, the master switch waits for the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "DeviceFixture.h"

using device::Json;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) until the app's state record shows `value` for `key`.
bool waitForState(device::App& app, const char* key, const Json& value) {
    for (int i = 0; i < 500; ++i) {
        if (app.call({{"cmd", "startup"}})["state"][key] == value) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The dismiss recognizer attached to the view of the screen titled `title`, or null.
Json dismissRecognizerOf(device::App& app, const std::string& title) {
    const Json inspected = app.call({{"cmd", "inspect"}});
    for (auto& view : inspected["views"])
        if (view.value("viewController", "") == title && view.contains("wendlow_dismissPanGestureRecognizer"))
            return view["wendlow_dismissPanGestureRecognizer"];
    return nullptr;
}

class PaneAndApp : public InstalledDevice {
protected:
    void SetUp() override {
        InstalledDevice::SetUp();
        notes_.emplace(phone().launch("Notes"));
        settings_.emplace(phone().settings());
        ASSERT_TRUE(settings().call({{"cmd", "settings.open"}}).value("ok", false));
    }
    device::App& notes() { return *notes_; }
    device::App& settings() { return *settings_; }

private:
    std::optional<device::App> notes_, settings_;
};

TEST_F(PaneAndApp, RunningAppFollowsBackGestureAndStrengthWithoutRestarting) {
    const int pid = notes().info().pid;
    notes().call({{"cmd", "tap"}, {"label", "Groceries"}});
    EXPECT_FALSE(dismissRecognizerOf(notes(), "Groceries").is_null());

    ASSERT_TRUE(settings().call({{"cmd", "settings.toggle"}, {"key", "backGestureOnWholePageEnabled"}, {"value", false}})
                    .value("ok", false));
    ASSERT_TRUE(waitForState(notes(), "backGestureOnWholePageEnabled", false));
    notes().call({{"cmd", "tap"}, {"label", "Recipes"}});
    EXPECT_EQ(notes().call({{"cmd", "screen"}})["title"], "Recipes");
    EXPECT_TRUE(dismissRecognizerOf(notes(), "Recipes").is_null()) << "no new recognizer once the option is off";
    // A swipe from the middle of the page no longer goes back; the edge still does.
    EXPECT_EQ(notes().call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {340, 400}}})["outcome"], "stayed");

    // A driver that declines the rows gets none back; the change is made all the same.
    const Json quiet =
        settings().call({{"cmd", "settings.choose"}, {"key", "hapticFeedbackStrength"}, {"value", 1}, {"rows", false}});
    ASSERT_TRUE(quiet.value("ok", false)) << quiet.dump();
    EXPECT_FALSE(quiet.contains("rows"));
    ASSERT_TRUE(waitForState(notes(), "hapticFeedbackStrength", 1));
    const Json chosen = settings().call({{"cmd", "settings.choose"}, {"key", "hapticFeedbackStrength"}, {"value", 2}});
    ASSERT_TRUE(chosen.value("ok", false)) << chosen.dump();
    EXPECT_FALSE(chosen["rows"].empty());
    ASSERT_TRUE(waitForState(notes(), "hapticFeedbackStrength", 2));
    Json swipe = notes().call({{"cmd", "edge-swipe"}, {"edge", "leading"}});
    EXPECT_EQ(swipe["outcome"], "popped");
    ASSERT_EQ(swipe["events"].size(), 1u) << swipe.dump();
    EXPECT_NE(swipe["events"][0]["text"].get<std::string>().find("heavy"), std::string::npos) << swipe.dump();
    // The device's log has the same tap, from the process that played it.
    auto events = phone().events();
    auto heavy = std::find_if(events.begin(), events.end(), [](const device::Event& e) {
        return e.kind == "haptic" && e.process == "Notes" && e.text.find("heavy") != std::string::npos;
    });
    EXPECT_NE(heavy, events.end());
    EXPECT_EQ(notes().info().pid, pid);
    EXPECT_TRUE(notes().running());
}

TEST_F(PaneAndApp, MasterSwitchTakesEffectOnlyWhenTheAppStartsAgain) {
    ASSERT_TRUE(settings().call({{"cmd", "settings.toggle"}, {"key", "enabled"}, {"value", false}}).value("ok", false));
    EXPECT_EQ(phone().readDomain("com.mavrello.wendlow")["enabled"], false);
    ASSERT_TRUE(waitForState(notes(), "enabled", false));
    // Still running with what it installed at start-up: swipes back from anywhere.
    EXPECT_EQ(notes().call({{"cmd", "startup"}})["outcome"], "full");
    notes().call({{"cmd", "tap"}, {"label", "Groceries"}});
    EXPECT_EQ(notes().call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {340, 400}}})["outcome"], "popped");

    phone().terminate("com.example.notes");
    auto again = phone().launch("Notes");
    EXPECT_EQ(again.call({{"cmd", "startup"}})["outcome"], "switched off");
    again.call({{"cmd", "tap"}, {"label", "Groceries"}});
    EXPECT_EQ(again.call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {340, 400}}})["outcome"], "stayed");
}

TEST_F(InstalledDevice, ProcessFilterDecidesPerProcess) {
    struct Case {
        const char* app;
        const char* outcome;
    };
    const Case cases[] = {
        {"com.example.notes", "full"},
        {"com.apple.MobileSMS", "full"},
        {"com.reddit.Reddit", "haptic only"},          // on the default exclusion list
        {"com.apple.springboard", "home screen not allowed"},
        {"com.example.notes.widget", "left alone"},    // app extension
        {"com.apple.FileProvider.LocalStorage", "left alone"},
        {"Spotlight", "left alone"},
        {"InCallService", "left alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        Json startup = phone().launch(c.app).call({{"cmd", "startup"}});
        EXPECT_EQ(startup["outcome"], c.outcome) << startup["state"].dump();
    }
    // The messaging apps let their own horizontal recognizers run with the back swipe.
    EXPECT_EQ(phone().launch("com.apple.MobileSMS").call({{"cmd", "startup"}})["state"]["shouldRecognizeSimultaneousGestures"], true);
    EXPECT_EQ(phone().launch("com.facebook.Messenger").call({{"cmd", "startup"}})["state"]["shouldRecognizeSimultaneousGestures"], true);
}

}  // namespace
