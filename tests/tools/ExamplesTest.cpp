// Every scenario under examples/ parses, and runs on a fresh device with every
// expectation holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Scenario.h"
#ifdef WENDLOW_HAVE_DEVICE
#include <device/Device.h>

#include "Output.h"
#include "Runner.h"
#endif

namespace fs = std::filesystem;
using namespace sim;

namespace {

// Finds the .scenario files in WENDLOW_EXAMPLES_DIR and gives each one two parameterized tests:
// one parses it, the other plays it on a booted device when the device library is built in. The
// list is read for gtest's parameter generator and sorted, because a directory listing has no
// fixed order. Only bare file names are passed along, so the test bodies put the directory back in
// front. A directory that cannot be opened gives an empty list instead of an exception, and the
// test of required names then fails.
std::vector<std::string> exampleFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(WENDLOW_EXAMPLES_DIR, error))
        if (entry.path().extension() == ".scenario") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

}  // namespace

// The other tests run on whatever files are found, so a deleted example would simply drop out of
// them. Extra files are fine here.
TEST(Examples, ThereIsOneForEveryFeature) {
    auto files = exampleFiles();
    for (const char* wanted : {"back-swipe.scenario", "vertical-drag.scenario", "restore.scenario", "rtl.scenario",
                               "excluded-app.scenario", "messages.scenario", "messenger.scenario",
                               "springboard.scenario", "master-switch.scenario", "haptic-strength.scenario",
                               "exclusion-list.scenario"})
        EXPECT_NE(std::find(files.begin(), files.end(), wanted), files.end()) << wanted;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, ParsesAndChecksSomething) {
    Parsed parsed = parseFile(std::string(WENDLOW_EXAMPLES_DIR) + "/" + GetParam());
    for (const auto& error : parsed.errors) ADD_FAILURE() << error.what();
    // This also catches a scenario without expectations in builds where the device run is skipped.
    EXPECT_TRUE(std::any_of(parsed.steps.begin(), parsed.steps.end(),
                            [](const Step& s) { return s.kind == StepKind::Expect; }))
        << GetParam() << " checks nothing";
}

TEST_P(Example, HoldsOnAFreshDevice) {
#ifndef WENDLOW_HAVE_DEVICE
    GTEST_SKIP() << "the device library is not built yet, so the examples cannot run";
#else
    Parsed parsed = parseFile(std::string(WENDLOW_EXAMPLES_DIR) + "/" + GetParam());
    // Stops before a device is booted, so a scenario with bad lines is not played in part.
    ASSERT_TRUE(parsed.errors.empty());
    std::ostringstream transcript;
    Output out(transcript, false);
    device::Device phone = device::Device::boot();
    phone.install(WENDLOW_BUILD_DIR);
    Runner runner(phone, out);
    runner.runAll(parsed.steps);
    const Tally& tally = runner.tally();
    EXPECT_TRUE(tally.problems.empty()) << transcript.str();
    // With no checks at all, held and checks would both be 0 and the comparison below would pass.
    EXPECT_GT(tally.checks, 0);
    EXPECT_EQ(tally.held, tally.checks) << transcript.str();
#endif
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Example, testing::ValuesIn(exampleFiles()), testName);
