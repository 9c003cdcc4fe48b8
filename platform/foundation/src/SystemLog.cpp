// The device's system log. Each line goes out in one write() on a descriptor
// opened with O_APPEND, so lines of processes writing at once never mix; the
// log rotates at 1 MiB, a few old files kept (domainfile/LogFile.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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

std::string processName() {
    std::lock_guard guard(nameLock());
    if (!overriddenName().empty()) return overriddenName();
    return ns::detail::processNameFromArguments();
}

// Where the log is on the host, resolved once per device folder: a line then
// costs no walk through the folders of its path.
std::optional<fs::path> logHostPath(const fs::path& root, std::string* error) {
    static std::mutex* lock = new std::mutex;
    static fs::path* resolvedRoot = new fs::path;
    static std::optional<fs::path>* resolved = new std::optional<fs::path>;
    std::lock_guard guard(*lock);
    if (*resolved && *resolvedRoot == root) return *resolved;
    auto host = device::hostPath(kLogPath, error);
    if (host) {
        *resolvedRoot = root;
        *resolved = host;
    }
    return host;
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
    const std::string prefix = domainfile::logTimestamp() + " " + processName() + "[" +
                               std::to_string(domainfile::thisProcess()) + "]: ";
    std::string line;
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
    const fs::path root = device::root();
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
