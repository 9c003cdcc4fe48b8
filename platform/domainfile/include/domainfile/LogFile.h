// The device's system log, shared by every process and the supervisor, kept
// bounded as iOS keeps its log: a file grows to at most kMaxLogFileBytes, then
// becomes "<log>.1" (the older ones move on to ".2", ".3"), and a fresh file
// starts. At most kKeptLogFiles old files are kept.
//
// Each line is one write on a descriptor opened with O_APPEND, so lines of
// processes writing at once never mix. Writing (and rotating) happens under
// an exclusive lock on "<log>.lock"; readers hold it shared, so they never
// see the files half moved. Lines are numbered from the first line the device ever logged:
// "<log>.base" holds how many lines the files dropped so far held, so a
// number names the same line before and after any rotation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace domainfile {

constexpr std::size_t kMaxLogFileBytes = std::size_t{1} << 20;
constexpr int kKeptLogFiles = 3;

// The time a line carries, in UTC: "2026-01-01T00:00:00.000Z". Worked out from
// the clock alone, so a process's first line does not read the time zone files.
std::string logTimestamp();
// The same, appended to `out` (a line's start is spelled in place).
void appendLogTimestamp(std::string& out);

// Appends one whole line (with its newline); false when the log cannot be
// written. With `deviceRoot`, the log's folder must lie inside it (and is made
// when missing). The process keeps the log open between lines.
bool appendLogLine(const std::filesystem::path& log, std::string_view line,
                   const std::filesystem::path* deviceRoot = nullptr);

struct LogLines {
    std::uint64_t first = 1;         // the number of lines[0]
    std::vector<std::string> lines;  // oldest first, across the kept files
};
LogLines readLogLines(const std::filesystem::path& log);

}  // namespace domainfile
