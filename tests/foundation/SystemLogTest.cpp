/*
 * Checks the system log from the writing side to the reading side: messages go in through NSLog or
 * ns::systemLog, and ns::readSystemLog hands them back as separate lines. A line carries the
 * process name in force when it was logged, not the one in force when it is read. The tests assert
 * the number of lines before they look at the text.
 */
#include <unistd.h>

#include <regex>

#include "FoundationTest.h"

namespace {

TEST_F(FoundationTest, LogLinesCarryTimeProcessAndPid) {
    NSLog(str("enableDisableCellIfNeededForKey %@ value %@"), str("enabled"), ns::number(true));
    ns::setProcessName("Preferences");
    ns::systemLog("specifier <PSSpecifier: 0x1>");
    ns::setProcessName("");
    auto lines = ns::readSystemLog();
    ASSERT_EQ(lines.size(), 2u);
    std::string pid = std::to_string(::getpid());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z foundation_tests\[)" + pid +
                                                      R"(\]: enableDisableCellIfNeededForKey enabled value 1)")))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" Preferences[" + pid + "]: specifier <PSSpecifier: 0x1>")) << lines[1];
}

TEST_F(FoundationTest, EveryLineOfAMultiLineMessageCarriesThePrefix) {
    ns::setProcessName("Notes");
    // Splits at the newlines into three lines: the blank one in the middle is kept, and the
    // closing newline adds none.
    ns::systemLog("first\n\nthird\n");
    ns::systemLog("");
    ns::setProcessName("");
    auto lines = ns::readSystemLog();
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = " Notes[" + std::to_string(::getpid()) + "]: ";
    const char* texts[] = {"first", "", "third", ""};
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(prefix + texts[i])) << lines[i];
    // One message, one timestamp: a reader can put the lines back together.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), lines[2].substr(0, lines[2].find(' ')));
}

TEST_F(FoundationTest, LinesFromConcurrentProcessesNeverMix) {
    constexpr int kProcesses = 4, kLines = 200;
    std::string padding(300, '.');
    std::vector<int> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(forkChild([&, p] {
            for (int i = 0; i < kLines; ++i) NSLog(ns::string("writer %d line %d %s"), p, i, padding.c_str());
            return 0;
        }));
    }
    // The writers must have exited before the log is read, or fewer than 4 * 200 = 800 lines could
    // be there.
    for (int pid : children) EXPECT_EQ(waitForChild(pid), 0);
    auto lines = ns::readSystemLog();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines));
    std::regex whole(R"(\S+ foundation_tests\[\d+\]: writer \d line \d+ \.{300})");
    for (auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
