/*
 * Turns the log into numbered lines or events for callers that come back with the last number they
 * saw. Both readers load the log through readLogLines and drop what is not newer, so the position
 * lives with the caller. readEvents also splits lines with parseLogLine, to filter by pid and
 * choose a kind.
 */
#include "SystemLogReader.h"

#include <algorithm>

#include "domainfile/LogFile.h"

namespace device {

std::vector<std::string> readLogLinesAfter(const std::filesystem::path& file, std::uint64_t& mark) {
    domainfile::LogLines log = domainfile::readLogLines(file);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < log.lines.size(); ++i)
        if (log.first + i > mark) out.push_back(std::move(log.lines[i]));
    if (!log.lines.empty()) mark = std::max(mark, log.first + log.lines.size() - 1);
    return out;
}

LogLine parseLogLine(const std::string& line) {
    LogLine out;
    out.text = line;
    // "<time> <process>[<pid>]: <text>": the process part is the first word that ends in "]:".
    auto mark = line.find("]: ");
    if (mark == std::string::npos) return out;
    auto open = line.rfind('[', mark);
    if (open == std::string::npos) return out;
    auto space = line.rfind(' ', open);
    std::size_t nameStart = space == std::string::npos ? 0 : space + 1;
    try {
        // The text is still the whole line and the process empty here, so a pid that stoi rejects
        // leaves the line unsplit.
        out.pid = std::stoi(line.substr(open + 1, mark - open - 1));
    } catch (...) {
        return out;
    }
    out.process = line.substr(nameStart, open - nameStart);
    out.text = line.substr(mark + 3);
    return out;
}

std::vector<Event> readEvents(const std::filesystem::path& file, std::uint64_t after, int pid) {
    std::vector<Event> out;
    // Numbers count from the device's first line, so they hold across rotations.
    domainfile::LogLines log = domainfile::readLogLines(file);
    // One below the first line, as the loop increments before its checks; skipped lines must count
    // too.
    std::uint64_t sequence = log.first - 1;
    for (auto& line : log.lines) {
        ++sequence;
        if (sequence <= after) continue;
        LogLine parsed = parseLogLine(line);
        if (pid != 0 && parsed.pid != pid) continue;
        Event e;
        e.sequence = sequence;
        e.process = parsed.process;
        e.text = parsed.text;
        e.kind = "log";
        auto strip = [&](const std::string& prefix) {
            if (e.text.rfind(prefix, 0) != 0) return false;
            e.text = e.text.substr(prefix.size());
            return true;
        };
        if (strip("haptic: ")) {
            e.kind = e.text.find("sound") != std::string::npos ? "sound" : "haptic";
        } else if (strip("sound: ")) {
            e.kind = "sound";
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace device
