#include "domainfile/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "OpenFolders.h"
#include "domainfile/ThisProcess.h"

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

// The log this process appends to, kept open between lines: a line then
// costs the lock, one lstat (is the path still the file we hold, or did a
// writer rotate it?), the write and the unlock. Reopened after a fork, since
// a lock taken through an inherited descriptor would be the parent's lock.
class OpenLog {
public:
    static OpenLog& shared() {
        static OpenLog* log = new OpenLog;  // lines are logged until the process ends
        return *log;
    }

    bool append(const fs::path& log, std::string_view line, const fs::path* deviceRoot) {
        std::lock_guard guard(lock_);
        // Compared as they are spelled, without a copy: this runs for every line.
        const std::string_view root = deviceRoot ? std::string_view(deviceRoot->native()) : std::string_view();
        if (log.native() != path_ || root != root_ || owner_ != domainfile::thisProcess() || lockFd_ < 0) {
            closeAll();
            if (!openLock(log, deviceRoot)) return false;
            root_ = root;
        }
        while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Checking the size and writing are one step for all writers, or two could
        // both find room for a last line.
        bool ok = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            struct stat st {};
            const bool same = logFd_ >= 0 && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ &&
                              st.st_ino == inode_;
            if (!same && !openLog(log, deviceRoot, st)) break;
            if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) + line.size() > kMaxLogFileBytes) {
                rotate(log, st);
                continue;  // write to the fresh file
            }
            // One write; a short write of a log line is not retried, so it can never split.
            ok = ::write(logFd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            break;
        }
        ::flock(lockFd_, LOCK_UN);
        return ok;
    }

private:
    bool openLock(const fs::path& log, const fs::path* deviceRoot) {
        folder_ = openFolder(std::string(folderOf(log)), deviceRoot, nullptr);
        if (!folder_) return false;
        name_.assign(nameOf(log));
        lockFd_ = ::openat(folder_->fd, (name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lockFd_ < 0) return false;
        path_ = log.string();
        owner_ = domainfile::thisProcess();
        return true;
    }

    // Under the lock: the file now at the path, opened (and made) afresh, in
    // its folder as the path names it now.
    bool openLog(const fs::path& log, const fs::path* deviceRoot, struct stat& st) {
        if (logFd_ >= 0) ::close(logFd_);
        logFd_ = -1;
        auto folder = openFolder(std::string(folderOf(log)), deviceRoot, nullptr);
        if (!folder) return false;
        if (folder != folder_) {
            // A folder made again has a lock file of its own, which the other writers take now.
            int lockFd = ::openat(folder->fd, (name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (lockFd < 0) return false;
            while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
            }
            ::close(lockFd_);
            lockFd_ = lockFd;
            folder_ = std::move(folder);
        }
        logFd_ = ::openat(folder_->fd, name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (logFd_ < 0 || ::fstat(logFd_, &st) != 0) return false;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return true;
    }

    void closeAll() {
        // Closing an inherited descriptor in a child leaves the parent's lock alone.
        for (int* fd : {&lockFd_, &logFd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        path_.clear();
        root_.clear();
        folder_.reset();
    }

    std::mutex lock_;
    std::string path_, name_, root_;
    std::shared_ptr<OpenFolder> folder_;
    pid_t owner_ = 0;
    int lockFd_ = -1, logFd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace

std::string logTimestamp() {
    std::string stamp;
    appendLogTimestamp(stamp);
    return stamp;
}

void appendLogTimestamp(std::string& out) {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    const auto second = floor<seconds>(now);
    // The date and the time to the second are spelled out once a second (per
    // thread), and only the milliseconds at each line.
    thread_local sys_seconds spelledSecond{};
    thread_local char spelled[32] = "";
    thread_local int spelledLength = 0;
    if (spelledLength == 0 || second != spelledSecond) {
        const auto day = floor<days>(second);
        const year_month_day date{day};
        const hh_mm_ss time{second - day};
        spelledLength = std::snprintf(spelled, sizeof spelled, "%04d-%02u-%02uT%02d:%02d:%02d",
                                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                                      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
        if (spelledLength < 0 || spelledLength >= static_cast<int>(sizeof spelled)) spelledLength = 0;
        spelledSecond = second;
    }
    const int milliseconds = static_cast<int>((now - second).count());
    out.append(spelled, static_cast<std::size_t>(spelledLength));
    const char tail[] = {'.', static_cast<char>('0' + milliseconds / 100), static_cast<char>('0' + milliseconds / 10 % 10),
                         static_cast<char>('0' + milliseconds % 10), 'Z'};
    out.append(tail, sizeof tail);
}

bool appendLogLine(const fs::path& log, std::string_view line, const fs::path* deviceRoot) {
    return OpenLog::shared().append(log, line, deviceRoot);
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
