// The feedback recorder: what AudioToolbox and the impact generators played,
// kept in the process and written to the device's system log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/FeedbackRecorder.h"
#include "DeviceFolder.h"
#include "Foundation/SystemLog.h"
#include "objc/message.h"

namespace {

// Plays two system sounds and records two impacts in alternation, then checks that the in-process
// list keeps their order and that each left a line in the log. The helper rereads the log at every
// call and compares line ends only, so text before the message does not matter. Its length check
// keeps the start position from wrapping on shorter lines.
bool logHasLineEndingWith(const std::string& text) {
    auto lines = ns::readSystemLog();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
}

TEST(FeedbackRecorderTest, SoundsAndImpactsAreListedInOrderAndLogged) {
    testing_support::DeviceFolder folder;
    objc::AutoreleasePool pool;
    // The list belongs to the process, so entries from an earlier test would upset the count of
    // four.
    feedback::clear();

    AudioServicesPlaySystemSound(1519);
    feedback::record(feedback::Kind::Impact, 0);
    AudioServicesPlaySystemSound(1520);
    feedback::record(feedback::Kind::Impact, 2);

    auto played = feedback::recorded();
    // Stops the test on a wrong count, before the indexing below can run past the end.
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0].kind, feedback::Kind::Sound);
    EXPECT_EQ(played[0].value, 1519);
    EXPECT_EQ(played[1].kind, feedback::Kind::Impact);
    EXPECT_EQ(played[1].value, 0);
    EXPECT_EQ(played[2].value, 1520);
    EXPECT_EQ(played[3].value, 2);
    // Without a bundle the process is named after its executable.
    EXPECT_EQ(played[0].process, "audiotoolbox_tests");

    EXPECT_TRUE(logHasLineEndingWith("haptic: system sound 1519"));
    EXPECT_TRUE(logHasLineEndingWith("haptic: impact light (style 0)"));
    EXPECT_TRUE(logHasLineEndingWith("haptic: system sound 1520"));
    EXPECT_TRUE(logHasLineEndingWith("haptic: impact heavy (style 2)"));

    feedback::clear();
    EXPECT_TRUE(feedback::recorded().empty());
}

}  // namespace
