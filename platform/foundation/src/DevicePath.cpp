// Device paths: the phone's "/" is a folder on the host, given to the process
// in WENDLOW_DEVICE_ROOT. Every path is first resolved lexically (".." never
// climbs above the device's "/"), then through the links that exist on the
// host; the result must still lie inside the device folder. Links that point
// at absolute device paths therefore do not work: make them relative.
//
// Resolving through every folder of a path costs a readlink per folder, and
// the system log, the tweak loader and the preference domains map paths on
// every use. So a plainly spelled path is first asked of the kernel in one
// step that refuses any link on the way (openat2): when every name of its
// folder is a real folder, that folder is the one the path spells, and it is
// held from then on. Any other path is walked name by name from the device
// folder (one lstat each, none for the host folders above it). Each process
// keeps the folders it resolved, by device path, with the identity (device,
// inode) of the folder found there. A later path starts from its longest
// known folder after one stat of that folder's path as it is spelled, which
// must still lead to that same folder, and an lstat for each name after it; a
// path asked again is answered by one lookup and those same two checks. A
// folder replaced or turned into a link fails that check and is resolved
// again; a link met on the way takes the full resolution; so a link that
// leads out is refused however late it appears.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace fs = std::filesystem;

namespace device {

namespace {

struct RootState {
    std::mutex lock;
    bool initialised = false;
    fs::path root;
};

RootState& state() {
    static RootState* s = new RootState;  // used by logging until the very end of the process
    return *s;
}

// A folder resolved before: where it is on the host, and what was found there.
struct ResolvedFolder {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<const HeldFolder> held;  // opened when a name in it is first remembered
};

// A file (or folder) asked for before, by the path it was asked by: its
// folder as spelled and as found, and where the name is on the host. The
// folder is held open when it could be, so that the look at the name takes
// one step from it instead of the host path's every name.
struct KnownName {
    std::string folderSpelled;
    dev_t device = 0;
    ino_t inode = 0;
    std::string host;
    std::string leaf;
    std::shared_ptr<const HeldFolder> folder;
};

// The folder at `host` held open, when it is still the one found there (device, inode).
std::shared_ptr<const HeldFolder> holdFolder(const std::string& host, dev_t device, ino_t inode) {
    const int fd = ::open(host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto held = std::make_shared<const HeldFolder>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode) return nullptr;
    return held;
}

// The folder at the device path `folderKey` ("/var/jb/Library") under the
// device folder `base`, opened and held, when every name of its host path is
// a folder and none a link: then it is the folder the path spells, inside the
// device. Nothing when the kernel cannot say so in one step (a link or a
// missing name on the way, or a kernel without openat2): the walk decides.
std::optional<ResolvedFolder> folderWithoutLinks(const std::string& base, std::string_view folderKey) {
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed)) return std::nullopt;
    std::string host = base;
    host += folderKey;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how));
    if (fd < 0) {
        if (errno == ENOSYS || errno == EPERM) unavailable.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    auto held = std::make_shared<const HeldFolder>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return ResolvedFolder{std::move(host), st.st_dev, st.st_ino, std::move(held)};
}

struct ByText {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct FolderCache {
    std::mutex lock;
    std::string root;  // the device folder these were resolved in
    std::unordered_map<std::string, ResolvedFolder> folders;  // by device path ("/var/jb")
    // The same walk for a path asked again, in one lookup: the folder's check
    // and the lstat of the name, as the walk would make them.
    std::unordered_map<std::string, KnownName, ByText, std::equal_to<>> names;
};

// Enough for every folder a process uses; past it the cache starts afresh.
constexpr std::size_t kMaxCachedFolders = 256;

FolderCache& folderCache() {
    static FolderCache* cache = new FolderCache;  // like the root: logging uses it until the end
    return *cache;
}

// What the cache holds is of one device folder: another one starts it afresh. Its lock held.
void keepFor(FolderCache& cache, const std::string& base) {
    if (cache.root == base) return;
    cache.folders.clear();
    cache.names.clear();
    cache.root = base;
}

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) return folder;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

// A path spelled without "." or ".." names, doubled or trailing slashes: its
// names are the walk's parts as they stand.
bool plainlySpelled(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = end + 1;
    }
    return true;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

const fs::path& root() {
    RootState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.initialised) {
        s.initialised = true;
        const char* env = std::getenv("WENDLOW_DEVICE_ROOT");
        if (env && *env) s.root = canonicalFolder(env);
    }
    return s.root;
}

void setRoot(const fs::path& folder) {
    RootState& s = state();
    std::lock_guard guard(s.lock);
    s.initialised = true;
    s.root = folder.empty() ? fs::path() : canonicalFolder(folder);
    // Processes started from here (NSTask) find the same device.
    if (s.root.empty()) ::unsetenv("WENDLOW_DEVICE_ROOT");
    else ::setenv("WENDLOW_DEVICE_ROOT", s.root.c_str(), 1);
}

HeldFolder::~HeldFolder() { ::close(fd); }

std::optional<std::string> hostPath(std::string_view devicePath, std::string* error, struct stat* leafStatus) {
    auto file = hostFile(devicePath, error, leafStatus);
    if (!file) return std::nullopt;
    return std::move(file->path);
}

namespace {

// Whether the folder of a known name, as spelled, still leads to the folder found for it.
bool folderStillLeads(const KnownName& name, struct stat& st) {
    return ::stat(name.folderSpelled.c_str(), &st) == 0 && st.st_dev == name.device && st.st_ino == name.inode;
}

void writeKnown(const KnownName& name, HostFile& found) {
    found.path.assign(name.host);
    found.name.assign(name.leaf);
    if (found.folder != name.folder) found.folder = name.folder;
}

// The entry for a name asked for before under the device folder `base`, or
// the end of the names; the cache's lock held.
auto findKnown(FolderCache& cache, const std::string& base, std::string_view devicePath) {
    return cache.root == base ? cache.names.find(devicePath) : cache.names.end();
}

// A name asked for before, answered without a walk when the spelled path
// still leads to the folder held for it and the name there is no link; the
// answer is written into `found` in place. A name that no longer answers so
// is forgotten (and walked again by the caller).
bool knownHostFile(std::string_view devicePath, HostFile& found, struct stat* leafStatus) {
    const std::string& base = root().native();
    FolderCache& cache = folderCache();
    std::lock_guard guard(cache.lock);
    auto known = findKnown(cache, base, devicePath);
    if (known == cache.names.end()) return false;
    const KnownName& name = known->second;
    struct stat st {};
    if (folderStillLeads(name, st)) {
        // The spelled path still leads to the folder held: the name is looked at in it.
        const bool there = name.folder ? ::fstatat(name.folder->fd, name.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                       : ::lstat(name.host.c_str(), &st) == 0;
        if (there ? !S_ISLNK(st.st_mode) : errno == ENOENT) {
            if (there && leafStatus) *leafStatus = st;
            writeKnown(name, found);
            return true;
        }
    }
    cache.names.erase(known);
    return false;
}

// The walk, for a name not answered from the known ones.
std::optional<HostFile> walkedHostFile(std::string_view devicePath, std::string* error, struct stat* leafStatus) {
    auto fail = [&](std::string reason) -> std::optional<HostFile> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    // Only its spelling is copied: a filesystem::path copy would take its list of names too.
    const std::string base = root().native();
    if (base.empty()) return fail("no device folder: set WENDLOW_DEVICE_ROOT");
    if (devicePath.empty() || devicePath.front() != '/') {
        return fail("not an absolute device path: \"" + std::string(devicePath) + "\"");
    }
    FolderCache& cache = folderCache();
    const bool plain = plainlySpelled(devicePath);

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= devicePath.size()) {
        std::size_t slash = devicePath.find('/', start);
        std::string_view part = devicePath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            if (parts.empty()) return fail("device path leaves the device folder: \"" + std::string(devicePath) + "\"");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.empty()) return HostFile{base, nullptr, {}};

    // Paths are put together as plain strings here: this runs on every file
    // operation, and a filesystem::path splits itself anew at every step.
    auto append = [](std::string& path, std::string_view name) {
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
    };
    // The device path of the folder the last name is in ("" for a name in the device folder).
    std::string folderKey;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) append(folderKey, parts[i]);
    const std::string leaf(parts.back());
    // A plainly spelled path whose last name was reached (or found missing) in
    // a folder the walk knows is answered from then on by one lookup. Names
    // in one folder share the folder held for them. The cache's lock held.
    auto keepName = [&](ResolvedFolder& found, const std::string& host) {
        if (cache.names.size() >= kMaxCachedFolders) cache.names.clear();
        if (!found.held) found.held = holdFolder(found.host, found.device, found.inode);
        cache.names.insert_or_assign(std::string(devicePath),
                                     KnownName{base + folderKey, found.device, found.inode, host, leaf, found.held});
    };
    auto remember = [&](const std::string& host) {
        if (!plain || parts.size() < 2) return;
        std::lock_guard guard(cache.lock);
        if (cache.root != base) return;
        auto folder = cache.folders.find(folderKey);
        if (folder == cache.folders.end()) return;
        std::string expected = folder->second.host;
        append(expected, leaf);
        if (expected == host) keepName(folder->second, host);
    };

    // A plainly spelled path whose folders are all real folders, no link
    // among them, is resolved by the kernel in one step, which also holds
    // the folder the name is in; anything else is walked.
    if (plain && parts.size() >= 2) {
        std::optional<ResolvedFolder> folder = folderWithoutLinks(base, folderKey);
        if (folder) {
            std::string host = folder->host;
            append(host, leaf);
            struct stat st {};
            const bool there = ::fstatat(folder->held->fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (there ? !S_ISLNK(st.st_mode) : errno == ENOENT) {
                if (there && leafStatus) *leafStatus = st;
                std::shared_ptr<const HeldFolder> held = folder->held;
                {
                    std::lock_guard guard(cache.lock);
                    keepFor(cache, base);
                    if (cache.folders.size() >= kMaxCachedFolders) cache.folders.clear();
                    keepName(cache.folders[folderKey] = std::move(*folder), host);
                }
                return HostFile{std::move(host), std::move(held), leaf};
            }
        }
    }

    // The longest known folder of the path, still the folder it was: where the walk starts.
    std::string key;  // the device path of parts[0, known)
    std::size_t known = 0;
    std::string walked = base;
    {
        std::vector<std::size_t> keyEnds;  // where the device path of each folder of the path ends in `key`
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            append(key, parts[i]);
            keyEnds.push_back(key.size());
        }
        std::optional<ResolvedFolder> found;
        {
            std::lock_guard guard(cache.lock);
            keepFor(cache, base);
            for (std::size_t k = keyEnds.size(); k > 0 && !found; --k) {
                auto it = cache.folders.find(key.substr(0, keyEnds[k - 1]));
                if (it != cache.folders.end()) {
                    found = it->second;
                    known = k;
                }
            }
        }
        if (found) {
            std::string spelled = base;
            for (std::size_t i = 0; i < known; ++i) append(spelled, parts[i]);
            struct stat st {};
            if (::stat(spelled.c_str(), &st) == 0 && st.st_dev == found->device && st.st_ino == found->inode) {
                walked = found->host;
            } else {
                known = 0;
            }
        }
        key.resize(known ? keyEnds[known - 1] : 0);
    }

    // Name by name from there: a folder is remembered, a missing name ends the
    // walk (the rest is taken as written, as weakly_canonical would), and
    // anything else on the way (a link, a file with names below it) takes the
    // full resolution below.
    bool unusual = false;
    for (std::size_t i = known; i < parts.size(); ++i) {
        std::string next = walked;
        append(next, parts[i]);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                unusual = true;
                break;
            }
            for (std::size_t j = i + 1; j < parts.size(); ++j) append(next, parts[j]);
            if (i + 1 == parts.size()) remember(next);
            return HostFile{std::move(next), nullptr, {}};
        }
        if (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && i + 1 < parts.size())) {
            unusual = true;
            break;
        }
        walked = std::move(next);
        if (i + 1 == parts.size() && leafStatus) *leafStatus = st;
        if (S_ISDIR(st.st_mode) && i + 1 < parts.size()) {
            append(key, parts[i]);
            std::lock_guard guard(cache.lock);
            if (cache.root == base) {
                if (cache.folders.size() >= kMaxCachedFolders) cache.folders.clear();
                cache.folders[key] = ResolvedFolder{walked, st.st_dev, st.st_ino, nullptr};
            }
        }
    }
    if (!unusual) {
        remember(walked);
        return HostFile{std::move(walked), nullptr, {}};
    }

    const fs::path folder(base);
    fs::path joined = folder;
    for (auto part : parts) joined /= fs::path(std::string(part));
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(joined, ec);
    if (ec) return fail("cannot resolve device path \"" + std::string(devicePath) + "\": " + ec.message());
    resolved = resolved.lexically_normal();
    if (!inside(resolved, folder)) {
        return fail("device path leads out of the device folder through a link: \"" + std::string(devicePath) + "\"");
    }
    return HostFile{resolved.native(), nullptr, {}};
}

}  // namespace

// Only plainly spelled paths are ever remembered, so a name found among them
// is one, and the walk's checks of the spelling are not needed for it.
std::optional<HostFile> hostFile(std::string_view devicePath, std::string* error, struct stat* leafStatus) {
    if (leafStatus) leafStatus->st_mode = 0;
    if (HostFile found; knownHostFile(devicePath, found, leafStatus)) return found;
    return walkedHostFile(devicePath, error, leafStatus);
}

bool hostFile(std::string_view devicePath, HostFile& found, std::string* error, struct stat* leafStatus) {
    if (leafStatus) leafStatus->st_mode = 0;
    if (knownHostFile(devicePath, found, leafStatus)) return true;
    auto walked = walkedHostFile(devicePath, error, leafStatus);
    if (!walked) return false;
    found = std::move(*walked);
    return true;
}

bool knownFolder(std::string_view devicePath, HostFile& found) {
    const std::string& base = root().native();
    FolderCache& cache = folderCache();
    std::lock_guard guard(cache.lock);
    auto known = findKnown(cache, base, devicePath);
    if (known == cache.names.end() || !known->second.folder) return false;
    struct stat st {};
    if (!folderStillLeads(known->second, st)) return false;  // hostFile walks it again
    writeKnown(known->second, found);
    return true;
}

std::optional<std::string> devicePath(const fs::path& host) {
    const fs::path folder = root();
    if (folder.empty()) return std::nullopt;
    fs::path resolved = canonicalFolder(host);
    if (!inside(resolved, folder)) return std::nullopt;
    fs::path relative = resolved.lexically_relative(folder);
    std::string out = "/";
    if (relative != ".") out += relative.generic_string();
    return out;
}

}  // namespace device

namespace ns::detail {

std::optional<fs::path> fileOperationPath(std::string_view devicePath, const char* operation) {
    std::string error;
    auto host = device::hostPath(devicePath, &error);
    if (!host) logf("%s refused: %s", operation, error.c_str());
    return host;
}

}  // namespace ns::detail
