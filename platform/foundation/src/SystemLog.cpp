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
    domainfile::appendLogTimestamp(out);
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
    // takes the log line by line never sees text without its process. The
    // prefix is spelled once, at the start of the first line, and copied from
    // there to the start of each line after it.
    std::string line;
    line.reserve(96 + text.size());  // a prefix, a message of one line and its newline, as a rule
    appendLinePrefix(line);
    const std::size_t prefixLength = line.size();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line.append(text.substr(start, end - start));
        line.push_back('\n');
        start = end + 1;
        if (start >= text.size()) break;
        line.append(line, 0, prefixLength);
    }
    const fs::path& root = device::root();
    if (root.empty()) {
        writeAll(STDERR_FILENO, line);
        return;
    }
    std::string error;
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
    // The format's own text, not a copy of it (a non-string formats as empty, as ns::text reads it).
    const char* spelled = ns::detail::isStringObject(format) ? objc::storage<NSString>(format)->text.c_str() : "";
    std::string line = ns::formatTextV(spelled, arguments);
    va_end(arguments);
    ns::systemLog(line);
}
