// wendlow-sim's pictures: the screenshot step, the frames of a gesture, a
// picture after every step, and the one-line screenshot command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Output.h"
#include "Pixels.h"
#include "Runner.h"
#include "Scenario.h"
#include "device/Device.h"

namespace fs = std::filesystem;
using namespace sim;

namespace {

// A folder is listed in no particular order, so the names are sorted. Numbers padded with zeros
// then come in the order they were given. A folder that cannot be opened gives an empty list and
// no exception.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class SimPictures : public ::testing::Test {
protected:
    // Each test boots its own device and installs from the build folder, so the apps one test
    // leaves open do not reach the next.
    void SetUp() override {
        phone_.emplace(device::Device::boot());
        phone_->install(WENDLOW_BUILD_DIR);
    }
    // Errors in the script are recorded as failures, but whatever was parsed still runs. Every
    // step must end well. The name "t.scenario" matters, as the frame folders take their "t" from
    // it.
    std::vector<Outcome> run(Runner& runner, const std::string& script) {
        Parsed parsed = parseText(script, "t.scenario");
        for (const auto& error : parsed.errors) ADD_FAILURE() << error.what();
        std::vector<Outcome> outcomes = runner.runAll(parsed.steps);
        for (const auto& outcome : outcomes)
            EXPECT_FALSE(outcome.bad()) << outcome.step.source << ": " << outcome.said;
        return outcomes;
    }
    device::Device& phone() { return *phone_; }
    TempFolder folder;
    // Has to be declared before out, which is constructed from it.
    std::ostringstream said;
    Output out{said, false};

private:
    std::optional<device::Device> phone_;
};

TEST_F(SimPictures, AScreenshotStepAndAFilmedSwipeLandWhereTheScenarioSays) {
    Runner runner(phone(), out);
    // Neither folder exists yet; the steps themselves have to make them.
    const fs::path shot = folder.path / "shots" / "groceries.png", frames = folder.path / "back";
    run(runner, "launch Notes\ntap \"Groceries\"\nscreenshot \"" + shot.string() + "\"\nswipe-back frames \"" +
                    frames.string() + "\"\nexpect popped\n");

    // Read at scale 3: 375 x 3 = 1125 and 812 x 3 = 2436 pixels.
    Pixels picture = readPNG(shot, 3);
    EXPECT_EQ(picture.width, 1125);
    EXPECT_EQ(picture.height, 2436);
    EXPECT_NE(said.str().find("kept a picture of \xE2\x80\x98Groceries\xE2\x80\x99 in " + shot.string()), std::string::npos)
        << said.str();

    std::vector<std::string> kept = names(frames);
    // One picture down, twelve moves and one lifted make 14, and the strip is the fifteenth file.
    // This is an ASSERT because front and back need a list that is not empty.
    ASSERT_EQ(kept.size(), 15u);  // down, 12 moves, lifted, and the strip
    EXPECT_EQ(kept.front(), "frame-01.png");
    EXPECT_EQ(kept.back(), "strip.png");
    EXPECT_NE(said.str().find("14 pictures and a strip of them in " + frames.string()), std::string::npos) << said.str();
    // The script holds a single expect step, so exactly one check is tallied.
    EXPECT_EQ(runner.tally().held, 1);
}

TEST_F(SimPictures, ARunCanKeepAPictureOfEveryStepAndTheFramesOfEveryGesture) {
    Runner runner(phone(), out);
    runner.setPicturesFolder(folder.path / "steps");
    runner.setFramesFolder(folder.path / "frames");
    run(runner, "launch Notes\nnote nothing to see\ntap \"Groceries\"\nexpect screen \"Groceries\"\nswipe-back\nquit\n");

    // Steps that change the screen leave a picture (after the quit, of the home screen); notes and checks do not.
    EXPECT_EQ(names(folder.path / "steps"),
              (std::vector<std::string>{"001-launch-notes.png", "002-tap-groceries.png", "003-swipe-back.png",
                                        "004-quit.png"}));
    // The files are numbered by picture, not by step: the six steps leave four, taken from steps
    // 1, 3, 5 and 6.
    EXPECT_EQ(runner.picturesKept(), 4);
    // Here the number is the swipe's place in the script, 5, not its place among the gestures.
    EXPECT_EQ(names(folder.path / "frames"), std::vector<std::string>{"t-5-swipe-back"});
    EXPECT_EQ(names(folder.path / "frames" / "t-5-swipe-back").back(), "strip.png");
}

TEST_F(SimPictures, OneCommandTakesAPictureOfThePane) {
    const fs::path sim = fs::path(WENDLOW_BUILD_DIR) / "bin" / "wendlow-sim";
    const fs::path pane = folder.path / "pane.png";
    const std::string command = sim.string() + " screenshot Settings " + pane.string() + " --tap Wendlow >/dev/null";
    // Zero means that the program ran and exited with 0. Without that there is no picture to read,
    // so the test stops.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Pixels picture = readPNG(pane, 3);
    EXPECT_EQ(picture.width, 1125);
    EXPECT_EQ(picture.height, 2436);
    EXPECT_GT(picture.inkCount(0, 0, 375, 812, 300), 1000) << "the pane, not a blank screen";

    // An app the device does not have is bad input: exit status 2, and no file.
    const std::string unknown = sim.string() + " screenshot Nope " + (folder.path / "nope.png").string() + " 2>/dev/null";
    // system gives back a wait status and not the exit code itself, so it is taken apart with the
    // two macros; a program killed by a signal fails the first one.
    const int status = std::system(unknown.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_FALSE(fs::exists(folder.path / "nope.png"));
}

}  // namespace
