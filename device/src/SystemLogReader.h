// Reads the device's system log ("<time> <process>[<pid>]: <text>") and sorts
// its lines into the haptic taps, system sounds and plain lines of Device::events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/Device.h"

namespace device {

// The system log's lines numbered after `mark` (numbers hold across rotations,
// the kept old files included); moves `mark` to the last line read.
std::vector<std::string> readLogLinesAfter(const std::filesystem::path& file, std::uint64_t& mark);

struct LogLine {
    std::string process;
    int pid = 0;
    std::string text;
};
// Splits one line; a line of another shape keeps all of it as its text.
LogLine parseLogLine(const std::string& line);

// Events after sequence number `after` (line numbers from 1); only of `pid` unless it is 0.
std::vector<Event> readEvents(const std::filesystem::path& file, std::uint64_t after, int pid);

}  // namespace device
