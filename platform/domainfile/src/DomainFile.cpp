#include "domainfile/DomainFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "OpenFolders.h"
#include "domainfile/PropertyListCheck.h"
#include "domainfile/ThisProcess.h"

namespace fs = std::filesystem;

namespace domainfile {

namespace {

bool fail(std::string* problem, const std::string& why) {
    if (problem) *problem = why;
    return false;
}

std::string errnoText(const std::string& what, std::string_view path) {
    return what + " " + std::string(path) + ": " + std::strerror(errno);
}

bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// Whose temporary of `name` an entry is: the ".<name>.tmp-<pid>-..." ones of
// this system, and the "<name>.tmp-<pid>" ones of older writers. Matched piece
// by piece, so that a listing spells neither form out.
std::optional<int> writerOfTemporary(std::string_view entry, std::string_view name) {
    constexpr std::string_view kTemporary = ".tmp-";
    // What follows "<name>.tmp-" at the start of `spelled`, if it starts so.
    auto pastPrefix = [&](std::string_view spelled) -> std::optional<std::string_view> {
        if (!spelled.starts_with(name) || !spelled.substr(name.size()).starts_with(kTemporary)) return std::nullopt;
        return spelled.substr(name.size() + kTemporary.size());
    };
    std::optional<std::string_view> past;
    if (entry.starts_with('.')) past = pastPrefix(entry.substr(1));
    if (!past) past = pastPrefix(entry);
    if (!past) return std::nullopt;
    const std::string_view rest = *past;
    int pid = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 9; ++digits)
        pid = pid * 10 + (rest[digits] - '0');
    if (digits == 0 || (digits < rest.size() && rest[digits] != '-') || pid <= 0) return std::nullopt;
    return pid;
}

std::string asideBase(const fs::path& file) { return file.string() + ".corrupt-" + std::to_string(std::time(nullptr)); }

// Lists the folder open at `folderFd` from its start (its offset is the
// caller's to move) and removes the temporaries of `name` whose writers are
// gone. A listing that left room for the longest entry holds the whole
// folder, so a small folder costs one read of it.
int removeStaleTemporariesIn(int folderFd, std::string_view name) {
    if (::lseek(folderFd, 0, SEEK_SET) != 0) return 0;
    const pid_t self = domainfile::thisProcess();
    int removed = 0;
    alignas(dirent64) char listing[32768];
    for (;;) {
        const ssize_t n = ::getdents64(folderFd, listing, sizeof listing);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
            at += entry->d_reclen;
            auto writer = writerOfTemporary(entry->d_name, name);
            if (!writer || *writer == self) continue;
            if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
            if (::unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
        }
        if (static_cast<std::size_t>(n) + sizeof(dirent64) <= sizeof listing) break;
    }
    return removed;
}

// A folder opened so that listing it leaves its access time alone. A listing
// that stamped it would leave the folder's inode dirty, and the flush of each
// new file in the folder writes the folder's inode when it is dirty: one more
// block on the disk at every replacement. Only the folder's owner may ask for
// that; anyone else opens it plainly.
int openListable(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The device folder with every link in its path resolved, worked out once per
// process: the device does not move while it runs, and a link put in its
// place later only gets the folders reached through it refused.
std::optional<fs::path> resolvedRoot(const fs::path& deviceRoot) {
    struct Known {
        std::mutex lock;
        fs::path given, resolved;
    };
    static auto* known = new Known;  // used by writes until the process ends
    std::lock_guard guard(known->lock);
    if (!known->resolved.empty() && known->given == deviceRoot) return known->resolved;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(deviceRoot, ec);
    if (ec) return std::nullopt;
    known->given = deviceRoot;
    known->resolved = root;
    return root;
}

// The folder as opened, wherever the path led in between: the kernel's name
// for the descriptor must lie inside the device too. `named` says whether the
// kernel could be asked.
bool stillInside(const fs::path& deviceRoot, int fd, const fs::path& folder, std::string* problem, bool& named) {
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    named = n > 0;
    if (!named) return true;  // no /proc: the checks made before opening stand
    const std::optional<fs::path> root = resolvedRoot(deviceRoot);
    if (!root || !inside(*root, fs::path(std::string(target, static_cast<std::size_t>(n)))))
        return fail(problem, folder.string() + " leads outside the device folder " + (root ? *root : deviceRoot).string());
    return true;
}

class OpenFolders {
public:
    static OpenFolders& shared() {
        static OpenFolders* folders = new OpenFolders;  // used by writes until the process ends
        return *folders;
    }

    std::shared_ptr<OpenFolder> open(const std::string& key, const fs::path* deviceRoot, std::string* problem) {
        std::lock_guard guard(lock_);
        const std::string_view root = deviceRoot ? std::string_view(deviceRoot->native()) : std::string_view();
        struct stat now {};
        const bool present = ::lstat(key.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            const std::shared_ptr<OpenFolder>& open = it->second;
            if (present && open->device == now.st_dev && open->inode == now.st_ino &&
                (root.empty() || open->confinedTo == root)) {
                open->lastUse = ++clock_;
                return open;
            }
            entries_.erase(it);
            break;
        }
        // A folder that is there already is opened and then checked where the
        // kernel says the descriptor leads; one to be made (or gone meanwhile)
        // is checked before it is made as well.
        const fs::path folder(key);
        bool prepared = deviceRoot && !present;
        if (prepared && !prepareFolder(*deviceRoot, folder / "_", problem)) return nullptr;
        auto opened = std::make_shared<OpenFolder>();
        opened->fd = openListable(key);
        if (opened->fd < 0 && errno == ENOENT && deviceRoot && !prepared) {
            prepared = true;
            if (!prepareFolder(*deviceRoot, folder / "_", problem)) return nullptr;
            opened->fd = openListable(key);
        }
        struct stat st {};
        if (opened->fd < 0 || ::fstat(opened->fd, &st) != 0) {
            fail(problem, "cannot open the folder " + key + ": " + std::strerror(errno));
            return nullptr;
        }
        bool named = false;
        if (deviceRoot && !stillInside(*deviceRoot, opened->fd, folder, problem, named)) return nullptr;
        // No /proc to ask: the folder that was there is checked by its path, as one to be made is.
        if (deviceRoot && !named && !prepared && !folderInside(*deviceRoot, folder, problem)) return nullptr;
        opened->device = st.st_dev;
        opened->inode = st.st_ino;
        opened->confinedTo.assign(root);
        opened->lastUse = ++clock_;
        if (entries_.size() >= kKept) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second->lastUse < oldest->second->lastUse) oldest = it;
            entries_.erase(oldest);
        }
        entries_.emplace_back(key, opened);
        return opened;
    }

private:
    // A process writes in a folder or two; a few more (tests with many device
    // folders) are let go oldest first.
    static constexpr std::size_t kKept = 16;
    std::mutex lock_;
    std::vector<std::pair<std::string, std::shared_ptr<OpenFolder>>> entries_;
    std::uint64_t clock_ = 0;
};

// Part of every temporary's name, drawn once per process: the pid and a
// counter already tell this process's temporaries apart, this keeps a name
// from being guessed ahead by another.
unsigned processNonce() {
    static const unsigned nonce = [] {
        std::random_device entropy;
        return static_cast<unsigned>(entropy() & 0xffffff);
    }();
    return nonce;
}

}  // namespace

std::string_view folderOf(const fs::path& file) {
    const std::string_view text = file.native();
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return {};
    return text.substr(0, slash == 0 ? 1 : slash);
}

std::string_view nameOf(const fs::path& file) {
    const std::string_view text = file.native();
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

OpenFolder::~OpenFolder() {
    if (fd >= 0) ::close(fd);
    for (auto& [name, file] : lockFiles) ::close(file->fd);
}

std::shared_ptr<OpenFolder> openFolder(const std::string& folder, const fs::path* deviceRoot, std::string* problem) {
    return OpenFolders::shared().open(folder, deviceRoot, problem);
}

bool folderInside(const fs::path& deviceRoot, const fs::path& folder, std::string* problem) {
    const std::optional<fs::path> root = resolvedRoot(deviceRoot);
    if (!root) return fail(problem, "the device folder " + deviceRoot.string() + " cannot be resolved");
    // The deepest part that exists decides where links lead; what is below it is made by us.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || !inside(*root, resolved))
        return fail(problem, folder.string() + " leads outside the device folder " + root->string());
    return true;
}

bool prepareFolder(const fs::path& deviceRoot, const fs::path& file, std::string* problem) {
    const fs::path folder = file.parent_path();
    if (!folderInside(deviceRoot, folder, problem)) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(problem, "cannot create " + folder.string() + ": " + ec.message());
    // Checked again: a link could have been planted while the folders were made.
    return folderInside(deviceRoot, folder, problem);
}

Lock::Lock(const fs::path& deviceRoot, const fs::path& file) {
    folderText_.assign(folderOf(file));
    folder_ = openFolder(folderText_, &deviceRoot, &problem_);
    if (!folder_) return;
    name_.assign(nameOf(file));
    auto lockPath = [&] { return file.native() + ".lock"; };  // for the reasons only
    const pid_t self = domainfile::thisProcess();
    {
        std::lock_guard guard(folder_->lockFilesLock);
        auto& held = folder_->lockFiles[name_];
        if (!held || held->owner != self) {
            // One inherited from the parent is closed here only, which leaves the
            // parent's lock alone, and its turn-taking is left as the fork found it.
            if (held) {
                ::close(held->fd);
                (void)held.release();
            }
            const std::string lockName = name_ + ".lock";
            const int fd = ::openat(folder_->fd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                problem_ = errno == ELOOP ? lockPath() + " is a link; a lock file is never followed"
                                          : errnoText("cannot open the lock file", lockPath());
                folder_->lockFiles.erase(name_);
                return;
            }
            held = std::make_unique<HeldLockFile>();
            held->fd = fd;
            held->owner = self;
        }
        file_ = held.get();  // kept until the folder is let go, which this lock's share prevents
    }
    inProcess_ = std::unique_lock(file_->inProcess);
    while (::flock(file_->fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        problem_ = errnoText("cannot lock", lockPath());
        inProcess_.unlock();
        return;
    }
    fd_ = file_->fd;
}

Lock::~Lock() {
    // A child of fork() that leaves the scope of its parent's lock must not give it up.
    if (fd_ >= 0 && file_->owner == domainfile::thisProcess()) ::flock(fd_, LOCK_UN);
}

bool Lock::look(struct stat& status) const {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fstatat(folder_->fd, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// A file opened for reading. Not blocking: a pipe planted as the file must not
// hang its readers. And, as for the folder's listing, leaving the access time
// alone when the file is ours: every app reads each new file once, and each
// first read would otherwise stamp it and dirty its inode.
int openForReading(int folderFd, const char* name, bool followLink) {
    const int flags = O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folderFd, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(folderFd, name, flags);
    return fd;
}

// A file opened for reading when it is a regular one, its status in `st`;
// -1 otherwise, with errno saying why (0: it is there but no regular file).
int openRegular(int folderFd, const char* name, bool followLink, struct stat& st) {
    const int fd = openForReading(folderFd, name, followLink);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

// The regular file open at `fd`, whose status is `st`, read whole; `fd` is closed.
ReadResult readOpened(int fd, const struct stat& st, const fs::path& file, std::string& bytes, std::string* problem) {
    bytes.clear();
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        fail(problem, "larger than the " + std::to_string(kMaxFileBytes >> 20) + " MB a property list may be");
        return ReadResult::failed;
    }
    // Room for one byte more than the file holds: a regular file gives less
    // than was asked only at its end, so one read takes a file that did not
    // grow meanwhile, and one that did is read on until its end (or the bound).
    std::size_t have = 0;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (have == bytes.size()) {
            if (have > kMaxFileBytes) {
                ::close(fd);
                bytes.clear();
                fail(problem, "larger than the " + std::to_string(kMaxFileBytes >> 20) + " MB a property list may be");
                return ReadResult::failed;
            }
            bytes.resize(std::min<std::size_t>(std::max<std::size_t>(have * 2, 4096), kMaxFileBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(problem, errnoText("cannot read", file.native()));
            ::close(fd);
            bytes.clear();
            return ReadResult::failed;
        }
        have += static_cast<std::size_t>(n);
        if (n == 0 || have < bytes.size()) break;
    }
    ::close(fd);
    bytes.resize(have);
    return ReadResult::read;
}

ReadResult readFileIn(int folderFd, const char* name, const fs::path& file, std::string& bytes, std::string* problem,
                      struct stat* status, bool followLink) {
    bytes.clear();
    struct stat st {};
    const int fd = openRegular(folderFd, name, followLink, st);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::missing;
        fail(problem, errno == 0       ? file.string() + " is not a regular file"
                      : errno == ELOOP ? file.string() + " is a link; domain files are never followed"
                                       : errnoText("cannot open", file.native()));
        return ReadResult::failed;
    }
    if (status) *status = st;
    return readOpened(fd, st, file, bytes, problem);
}

}  // namespace

ReadResult readFile(const fs::path& file, std::string& bytes, std::string* problem, struct stat* status,
                    bool followLink) {
    return readFileIn(AT_FDCWD, file.c_str(), file, bytes, problem, status, followLink);
}

ReadResult readFileAt(int folderFd, const std::string& name, const fs::path& file, std::string& bytes,
                      std::string* problem, struct stat* status) {
    return readFileIn(folderFd, name.c_str(), file, bytes, problem, status, false);
}

OpenedFile::OpenedFile(int folderFd, const std::string& name)
    : fd_(openRegular(folderFd, name.c_str(), false, status_)) {}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

ReadResult OpenedFile::read(const fs::path& file, std::string& bytes, std::string* problem) {
    return readOpened(std::exchange(fd_, -1), status_, file, bytes, problem);
}

// The aside names are made in the folder the file is in, through its
// descriptor, as the replacement is: a folder on the path that turned into a
// link meanwhile is never followed.
std::optional<fs::path> setAside(const fs::path& file, std::string* problem) {
    auto folder = openFolder(std::string(folderOf(file)), nullptr, problem);
    if (!folder) return std::nullopt;
    const std::string name(nameOf(file));
    const std::string base = asideBase(file);
    for (int n = 0; n < 1000; ++n) {
        const fs::path aside = n == 0 ? base : base + "-" + std::to_string(n);
        const std::string asideName = aside.filename().string();
        // Never over an earlier one: renameat2 refuses to replace, link refuses an existing name.
        int rc = ::renameat2(folder->fd, name.c_str(), folder->fd, asideName.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::linkat(folder->fd, name.c_str(), folder->fd, asideName.c_str(), 0);
            if (rc == 0) ::unlinkat(folder->fd, name.c_str(), 0);
        }
        if (rc == 0) return aside;
        if (errno != EEXIST) {
            fail(problem, errnoText("cannot keep aside", file.native()));
            return std::nullopt;
        }
    }
    fail(problem, "too many files kept aside beside " + file.string());
    return std::nullopt;
}

std::optional<fs::path> copyAside(const fs::path& file, std::string_view bytes, std::string* problem) {
    auto folder = openFolder(std::string(folderOf(file)), nullptr, problem);
    if (!folder) return std::nullopt;
    const std::string base = asideBase(file);
    for (int n = 0; n < 1000; ++n) {
        const fs::path aside = n == 0 ? base : base + "-" + std::to_string(n);
        const std::string asideName = aside.filename().string();
        int fd = ::openat(folder->fd, asideName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            fail(problem, errnoText("cannot create", aside.native()));
            return std::nullopt;
        }
        bool ok = true;
        for (std::size_t done = 0; ok && done < bytes.size();) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += static_cast<std::size_t>(w);
        }
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            fail(problem, errnoText("cannot write", aside.native()));
            ::unlinkat(folder->fd, asideName.c_str(), 0);
            return std::nullopt;
        }
        return aside;
    }
    fail(problem, "too many files kept aside beside " + file.string());
    return std::nullopt;
}

bool replace(const fs::path& file, std::string_view bytes, std::string* problem,
             std::optional<std::int64_t> minimumMtimeNs, struct stat* written, const Lock* heldLock) {
    static std::atomic<unsigned> counter{0};
    // The folder and the name as parts of the path's own text: under the
    // held lock nothing of the path is copied.
    const std::string_view folderPath = folderOf(file);
    const std::string_view name = nameOf(file);
    const char* const nameText = file.c_str() + (file.native().size() - name.size());  // the path's last name
    auto folder = heldLock && heldLock->held() && heldLock->folderText() == folderPath
                      ? heldLock->folder()
                      : openFolder(std::string(folderPath), nullptr, nullptr);
    if (!folder) return fail(problem, errnoText("cannot create a temporary file in", folderPath));
    {
        // The folder's descriptor is shared: one listing of it at a time.
        std::lock_guard guard(folder->listing);
        removeStaleTemporariesIn(folder->fd, name);
    }
    int fd = -1;
    std::string temporary;  // ".<name>.tmp-<pid>-<n>-<nonce>", spelled in place
    temporary.reserve(name.size() + 40);
    auto appendNumber = [&](auto number) {
        char digits[24];
        temporary.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary.assign(1, '.').append(name).append(".tmp-");
        appendNumber(domainfile::thisProcess());
        temporary += '-';
        appendNumber(counter++);
        temporary += '-';
        appendNumber(processNonce());
        fd = ::openat(folder->fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(problem, errnoText("cannot create a temporary file in", folderPath));
    const auto temporaryPath = [&] { return std::string(folderPath) + "/" + temporary; };  // for the reasons only
    auto abandon = [&](const std::string& reason) {
        ::close(fd);
        ::unlinkat(folder->fd, temporary.c_str(), 0);
        return fail(problem, reason);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon(errnoText("cannot write", temporaryPath()));
        done += static_cast<std::size_t>(n);
    }
    if (minimumMtimeNs) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t nowNs = std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
        const std::int64_t wanted = nowNs > *minimumMtimeNs ? nowNs : *minimumMtimeNs;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = wanted / 1000000000;
        times[1].tv_nsec = wanted % 1000000000;
        ::futimens(fd, times);
    }
    if (::fsync(fd) != 0) return abandon(errnoText("cannot flush", temporaryPath()));
    // The file as readers will find it: the rename moves the name, not the file.
    if (written && ::fstat(fd, written) != 0) std::memset(written, 0, sizeof *written);
    if (::close(fd) != 0) {
        ::unlinkat(folder->fd, temporary.c_str(), 0);
        return fail(problem, errnoText("cannot close", temporaryPath()));
    }
    if (::renameat(folder->fd, temporary.c_str(), folder->fd, nameText) != 0) {
        std::string reason = errnoText("cannot replace", file.native());
        ::unlinkat(folder->fd, temporary.c_str(), 0);
        return fail(problem, reason);
    }
    ::fsync(folder->fd);
    return true;
}

}  // namespace domainfile
