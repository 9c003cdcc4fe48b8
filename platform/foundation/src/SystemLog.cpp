// The device's system log. Each line goes out in one write() on a descriptor
// opened with O_APPEND, so lines of processes writing at once never mix; the
// log rotates at 1 MiB, a few old files kept (domainfile/LogFile.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "Foundation/Foundation.h"
#include "Internal.h"
#include "domainfile/LogFile.h"
#include "domainfile/ThisProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogPath = "/var/log/syslog";

std::mutex& nameLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::string& overriddenName() {
    static std::string* name = new std::string;
    return *name;
}

// "<time> <process>[<pid>]: ", the start of each line, spelled in place.
void appendLinePrefix(std::string& out) {
    out += domainfile::logTimestamp();
    out += ' ';
    {
        std::lock_guard guard(nameLock());
        if (!overriddenName().empty()) out += overriddenName();
        else out += ns::detail::processNameFromArguments();
    }
    out += '[';
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, domainfile::thisProcess()).ptr);
    out += "]: ";
}

// Where the log is on the host, resolved once per device folder: a line then
// costs no walk through the folders of its path.
// A line takes a share of the resolved path rather than a copy of it (a copy
// of a path is a list of its names).
std::shared_ptr<const fs::path> logHostPath(const fs::path& root, std::string* error) {
    struct Resolved {
        std::mutex lock;
        std::string root;  // the device folder, as spelled
        std::shared_ptr<const fs::path> log;
    };
    static auto* resolved = new Resolved;  // lines are logged until the process ends
    std::lock_guard guard(resolved->lock);
    if (resolved->log && resolved->root == root.native()) return resolved->log;
    auto host = device::hostPath(kLogPath, error);
    if (!host) return nullptr;
    resolved->root = root.native();
    resolved->log = std::make_shared<const fs::path>(std::move(*host));
    return resolved->log;
}

void writeAll(int fd, const std::string& line) {
    // One write; a short write of a log line is not retried, so it can never split.
    ssize_t ignored = ::write(fd, line.data(), line.size());
    (void)ignored;
}

}  // namespace

namespace ns {

void setProcessName(std::string_view name) {
    std::lock_guard guard(nameLock());
    overriddenName() = std::string(name);
}

void systemLog(std::string_view text) {
    // Every line of a multi-line message carries the prefix, so a reader that
    // takes the log line by line never sees text without its process.
    std::string prefix;
    prefix.reserve(64);
    appendLinePrefix(prefix);
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    std::size_t start = 0;
    do {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line += prefix;
        line.append(text.substr(start, end - start));
        line.push_back('\n');
        start = end + 1;
    } while (start < text.size());
    if (device::root().empty()) {
        writeAll(STDERR_FILENO, line);
        return;
    }
    std::string error;
    const fs::path& root = device::root();
    auto host = logHostPath(root, &error);
    if (!host) {
        writeAll(STDERR_FILENO, "system log unavailable (" + error + "): " + line);
        return;
    }
    // The log's folder is checked to lie in the device (and made) when the
    // process first opens it, and again whenever it was replaced.
    if (!domainfile::appendLogLine(*host, line, &root)) writeAll(STDERR_FILENO, line);
}

std::vector<std::string> readSystemLog() {
    std::vector<std::string> lines;
    if (device::root().empty()) return lines;
    auto host = device::hostPath(kLogPath);
    if (!host) return lines;
    return domainfile::readLogLines(*host).lines;
}

}  // namespace ns

extern "C" void NSLog(id format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string line = ns::formatTextV(ns::text(format).c_str(), arguments);
    va_end(arguments);
    ns::systemLog(line);
}
