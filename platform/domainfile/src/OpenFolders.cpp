/*
 * Keeps a small process-wide table of open folder descriptors, keyed by the path as it is spelled.
 * A request goes through one mutex, is compared with what the path names now, and either shares
 * the existing entry or opens, checks and stores a new one. Callers and the table share ownership,
 * so dropping an entry never closes a descriptor that is still in use.
 */
#include "OpenFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "domainfile/DomainFile.h"

namespace fs = std::filesystem;

namespace domainfile {

namespace {

bool fail(std::string* problem, const std::string& why) {
    if (problem) *problem = why;
    return false;
}

// Compares name by name, not as text: for root /a/b the path /a/b/c passes, while /a/bc fails at
// "b" against "bc". The root itself counts as inside.
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// The folder as opened, wherever the path led in between: the kernel's name
// for the descriptor must lie inside the device too.
bool stillInside(const fs::path& deviceRoot, int fd, const fs::path& folder, std::string* problem) {
    char target[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    if (n <= 0) return true;  // no /proc: the checks made before opening stand
    std::error_code ec;
    // The kernel reports a path with its links resolved, so the root must be resolved as well. If
    // /data links to /mnt/d, the descriptor reads /mnt/d/logs and would never match /data as
    // spelled.
    const fs::path root = fs::weakly_canonical(deviceRoot, ec);
    if (ec || !inside(root, fs::path(std::string(target, static_cast<std::size_t>(n)))))
        return fail(problem, folder.string() + " leads outside the device folder " + root.string());
    return true;
}

class OpenFolders {
public:
    static OpenFolders& shared() {
        static OpenFolders* folders = new OpenFolders;  // used by writes until the process ends
        return *folders;
    }

    std::shared_ptr<OpenFolder> open(const fs::path& folder, const fs::path* deviceRoot, std::string* problem) {
        std::lock_guard guard(lock_);
        const std::string key = folder.string();
        const std::string root = deviceRoot ? deviceRoot->string() : std::string();
        struct stat now {};
        // lstat does not follow a link in the last name, so a folder path that is itself a link
        // never matches an entry and is opened anew at each call.
        const bool present = ::lstat(key.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            const std::shared_ptr<OpenFolder>& open = it->second;
            // An entry checked against a root also serves callers that ask for none, but one
            // opened without a root is not reused where a root is required.
            if (present && open->device == now.st_dev && open->inode == now.st_ino &&
                (root.empty() || open->confinedTo == root)) {
                open->lastUse = ++clock_;
                return open;
            }
            entries_.erase(it);
            break;
        }
        if (deviceRoot && !prepareFolder(*deviceRoot, folder / "_", problem)) return nullptr;
        auto opened = std::make_shared<OpenFolder>();
        opened->fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (opened->fd < 0 || ::fstat(opened->fd, &st) != 0) {
            fail(problem, "cannot open the folder " + key + ": " + std::strerror(errno));
            return nullptr;
        }
        if (deviceRoot && !stillInside(*deviceRoot, opened->fd, folder, problem)) return nullptr;
        // Identity comes from the descriptor, not the earlier lstat, since the path may have
        // changed or been created in between.
        opened->device = st.st_dev;
        opened->inode = st.st_ino;
        opened->confinedTo = root;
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
    // Counts uses rather than time; guarded by lock_, like every lastUse.
    std::uint64_t clock_ = 0;
};

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<OpenFolder> openFolder(const fs::path& folder, const fs::path* deviceRoot, std::string* problem) {
    return OpenFolders::shared().open(folder, deviceRoot, problem);
}

}  // namespace domainfile
