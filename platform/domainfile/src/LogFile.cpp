#include "domainfile/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace fs = std::filesystem;

namespace domainfile {

namespace {

fs::path sibling(const fs::path& log, const std::string& suffix) {
    fs::path p = log;
    p += suffix;
    return p;
}

// Holds "<log>.lock" for as long as it lives (shared or exclusive).
class LogLock {
public:
    LogLock(const fs::path& log, int how) {
        fd_ = ::open(sibling(log, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (::flock(fd_, how) != 0 && errno == EINTR) {
            }
    }
    ~LogLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

std::uint64_t lineCount(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t n = 0;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) n += buffer[i] == '\n';
        if (!in) break;
    }
    return n;
}

std::uint64_t readBase(const fs::path& log) {
    std::ifstream in(sibling(log, ".base"));
    std::uint64_t base = 0;
    in >> base;
    return in ? base : 0;
}

// Under the exclusive lock; `written` is the file the caller found too full
// (compared again, for writers of an older build that do not take the lock).
void rotate(const fs::path& log, const struct stat& written) {
    struct stat now {};
    // Another process rotated first: the path is a fresh file already.
    if (::stat(log.c_str(), &now) != 0 || now.st_ino != written.st_ino || now.st_dev != written.st_dev) return;
    const fs::path oldest = sibling(log, "." + std::to_string(kKeptLogFiles));
    std::error_code ec;
    if (fs::exists(oldest, ec)) {
        const std::uint64_t base = readBase(log) + lineCount(oldest);
        const fs::path temporary = sibling(log, ".base.tmp");
        { std::ofstream(temporary, std::ios::trunc) << base << '\n'; }
        fs::rename(temporary, sibling(log, ".base"), ec);
    }
    for (int n = kKeptLogFiles - 1; n >= 1; --n) {
        const fs::path from = sibling(log, "." + std::to_string(n));
        if (fs::exists(from, ec)) fs::rename(from, sibling(log, "." + std::to_string(n + 1)), ec);
    }
    fs::rename(log, sibling(log, ".1"), ec);
}

}  // namespace

bool appendLogLine(const fs::path& log, std::string_view line) {
    // Checking the size and writing are one step for all writers, or two could
    // both find room for a last line; a line is rare enough for the lock to cost nothing.
    LogLock lock(log, LOCK_EX);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0 &&
            static_cast<std::size_t>(st.st_size) + line.size() > kMaxLogFileBytes) {
            ::close(fd);
            rotate(log, st);
            continue;  // write to the fresh file
        }
        // One write; a short write of a log line is not retried, so it can never split.
        const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return ok;
    }
    return false;
}

LogLines readLogLines(const fs::path& log) {
    LogLock lock(log, LOCK_SH);
    LogLines out;
    out.first = readBase(log) + 1;
    std::error_code ec;
    for (int n = kKeptLogFiles; n >= 0; --n) {
        const fs::path file = n == 0 ? log : sibling(log, "." + std::to_string(n));
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    }
    return out;
}

}  // namespace domainfile
