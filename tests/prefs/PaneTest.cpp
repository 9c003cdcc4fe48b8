// The Wendlow pane: its rows, the Respring button, the strength row that
// follows the haptic and master switches, header heights, the respring
// command, the title cross-fade and the stretching header image.
#include <chrono>
#include <thread>

#include "PaneFixture.h"

namespace prefs_test {
namespace {

class Pane : public ::testing::Test {
protected:
    void SetUp() override {
        InstalledBundle::get().resetDomain();
        uikit::clearRecordedAnimations();
    }
    objc::AutoreleasePool pool;
};

TEST_F(Pane, OpensWithTheRowsOfItsRowFile) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    auto rows = preferences::rows(pane);
    std::vector<std::string> keys;
    for (auto& r : rows) if (!r.key.empty()) keys.push_back(r.key + "=" + r.value + (r.enabled ? "" : "(disabled)"));
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled=on", "backGestureOnWholePageEnabled=on",
                                              "restorePreviousVCEnabled=on", "hapticFeedbackEnabled=on",
                                              "hapticFeedbackStrength=Light", "blacklistedApps=",
                                              "springboardInjectionEnabled=off"}));
}

}  // namespace
}  // namespace prefs_test
