// Preference domains. Every write happens under an exclusive lock on a sibling
// lock file and starts from the file as it is now, so writers in different
// processes never undo each other. Reads compare the file's identity (inode,
// size, modification time) with the one last read and reload on a change; the
// writer moves the modification time strictly forward, so even two writes in
// one clock tick that reuse an inode are seen as different. The file protocol
// itself (lock, read, keep aside, replace) is domainfile's, shared with the
// command line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "Foundation/Foundation.h"
#include "Internal.h"
#include "domainfile/DomainFile.h"

namespace fs = std::filesystem;

namespace ns {

namespace {

using objc::Strong;
using namespace detail;

// A file's identity as one look found it. Where it was looked at is kept
// beside the stamp a domain holds (Impl::stampHost), not in each stamp: a
// stamp is made at every look, and a copy of the path would come with each.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

std::int64_t mtimeOf(const struct stat& st) { return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }

FileStamp stampOf(const struct stat* st) {
    FileStamp stamp;
    if (st) {
        stamp.exists = true;
        stamp.device = st->st_dev;
        stamp.inode = st->st_ino;
        stamp.size = st->st_size;
        stamp.mtimeNs = mtimeOf(*st);
    }
    return stamp;
}

using Entries = std::vector<std::pair<Strong<>, Strong<>>>;

// The file as it is now: its stamp, its entries, and why it could not be read.
struct FileState {
    FileStamp stamp;
    // The root as read, an immutable dictionary (so it can be the contents as
    // it stands); null when there is none.
    Strong<> dictionary;
    const Entries& entries() const {
        static const Entries none;
        return dictionary ? objc::storage<NSDictionary>(dictionary)->entries : none;
    }
    bool corrupt = false;  // present, not empty, and not a dictionary property list we may read
    bool leftOut = false;  // read, but with values this process cannot hold (left out)
    std::string bytes;     // as read, to keep aside before a rewrite that would lose values
    std::string problem;
};

// The plain file read last, as the reader laid it out: a new version that
// differs inside one value is read by reading that value alone. Kept only for
// a file of a preference domain's usual size, so that a huge one is not held twice.
constexpr std::size_t kMaxLastReadBytes = 64 * 1024;
struct LastRead {
    std::string bytes;
    Strong<> root;  // null when the file was not in the plain form
    PlainLayout layout;
};

// The file at `host` as `read` gives its bytes and status (the way
// domainfile::readFile does).
template <class Read>
FileState readFileWith(const fs::path& host, StringPool& strings, LastRead& last, Read&& read) {
    FileState state;
    struct stat st {};
    std::string problem;
    switch (read(state.bytes, &problem, &st)) {
        case domainfile::ReadResult::missing: state.stamp = stampOf(nullptr); return state;
        case domainfile::ReadResult::failed:
            // A file that is there but cannot be read is kept aside like an unreadable one.
            state.stamp = stampOf(::lstat(host.c_str(), &st) == 0 ? &st : nullptr);
            state.corrupt = state.stamp.exists;
            state.problem = problem;
            return state;
        case domainfile::ReadResult::read: break;
    }
    state.stamp = stampOf(&st);
    if (state.bytes.empty()) {
        state.problem = "the file is empty";
        return state;
    }
    objc::AutoreleasePool pool;
    // What the next read starts from, when the file is of a usual size.
    auto keepForNextRead = [&] {
        if (state.bytes.size() > kMaxLastReadBytes) {
            last.root = Strong<>();
            return;
        }
        last.bytes.assign(state.bytes);
        last.root = state.dictionary;
    };
    if (last.root) {
        if (id again = rereadPlainPropertyList(last.bytes, last.root.get(), last.layout, state.bytes, &strings)) {
            state.dictionary = Strong<>::adopt(again);
            keepForNextRead();
            return state;
        }
    }
    last.root = Strong<>();
    std::string error;
    id plist = propertyListFromBytesNoting(state.bytes, &error, &state.leftOut, &strings, &last.layout);
    if (!plist || !isDictionary(plist)) {
        state.corrupt = true;
        state.problem = plist ? "the property list's root is not a dictionary" : error;
        return state;
    }
    if (object_getClass(plist) == classes().NSDictionary) state.dictionary.reset(plist);
    else state.dictionary = Strong<>::adopt(newDictionary(objc::storage<NSDictionary>(plist)->entries));
    // Laid out only when the plain reader took it.
    if (!last.layout.values.empty()) keepForNextRead();
    return state;
}

// With `folder` (the file's folder as the device path walk holds it), the
// file is opened from there by `name`.
FileState readFile(const fs::path& host, const device::HeldFolder* folder, const std::string& name,
                   StringPool& strings, LastRead& last) {
    return readFileWith(host, strings, last, [&](std::string& bytes, std::string* problem, struct stat* st) {
        return folder ? domainfile::readFileAt(folder->fd, name, host, bytes, problem, st)
                      : domainfile::readFile(host, bytes, problem, st);
    });
}

}  // namespace

struct PreferenceDomain::Impl {
    std::string name;
    std::string devicePath;
    std::mutex lock;
    Strong<> contents;  // an NSDictionary, replaced whole at each change and never changed in place
    FileStamp stamp;
    std::string stampHost;  // where on the host `stamp` was taken
    bool haveStamp = false;
    bool stampFromOwnWrite = false;  // `stamp` is of the file this process wrote (or found unchanged since)
    bool contentsWhole = false;  // `contents` holds every value of the file `stamp` names
    std::uint64_t generation = 0;
    StringPool strings;  // the file's strings, kept for its next read
    // Where the file is on the host now. The device paths keep the folders
    // they walked and check them again at each use, so a folder that turned
    // into a link is never read through. The filesystem path is made again
    // only when the place changed: making one splits it into its names.
    const fs::path* readPath(std::string* error, struct stat* leafStatus = nullptr) {
        if (!device::hostFile(devicePath, where, error, leafStatus)) return nullptr;
        if (where.path != hostFile.native()) hostFile = where.path;
        return &hostFile;
    }
    // The file read where readPath just found it.
    FileState readFileNow(const fs::path& host) { return readFile(host, where.folder.get(), where.name, strings, last); }
    LastRead last;  // the file as this process read it last
    device::HostFile where;  // as the last readPath found it
    fs::path hostFile;       // where.path, made again only when it changed

    // A file read again (its identity changed) or rewritten by this process
    // brings new contents without comparing them value by value; anything
    // else counts as new only when it differs.
    enum class Contents { knownNew, compared };
    void adopt(Strong<> fresh, Contents how) {
        if (how == Contents::knownNew || !objectsEqual(fresh, contents)) ++generation;
        contents = std::move(fresh);
    }
    void adopt(FileState& state, Contents how) {
        adopt(state.dictionary ? std::move(state.dictionary) : Strong<>::adopt(newDictionary({})), how);
    }

    // The stamp of the file at `host`, as this domain holds it from now on.
    void keepStamp(const FileStamp& now, const fs::path& host) {
        stamp = now;
        if (stampHost != host.native()) stampHost = host.native();
    }
    bool isKeptStamp(const FileStamp& now, const fs::path& host) const {
        return now == stamp && host.native() == stampHost;
    }

    // Reloads when the file is not the one last read; true when it was not.
    bool refreshLocked() {
        std::string error;
        struct stat st {};
        auto host = readPath(&error, &st);
        if (!host) return false;
        // The walk's look at the name serves when it found a file there (not a link).
        const bool present = st.st_mode != 0 || ::stat(host->c_str(), &st) == 0;
        if (haveStamp && isKeptStamp(stampOf(present ? &st : nullptr), *host)) return false;
        takeRead(readFileNow(*host), *host);
        return true;
    }

    // Reloads after a change of the file was announced (the notification its
    // writer posts), when the file is not the one last read; true when it was
    // not. The file is opened at once, from the folder the path walk holds
    // (checked to be the one the path still leads to), and its status taken
    // from the open file: a look at the name first would only find it
    // changed. Whatever that open does not find (a folder not held, no
    // regular file, a link) takes refreshLocked's way, and so does a file
    // this process wrote last: the announcement is then most likely its own,
    // and one look at the name finds it unchanged.
    bool refreshAnnouncedLocked() {
        if (!haveStamp || stampFromOwnWrite || !device::knownFolder(devicePath, where)) return refreshLocked();
        if (where.path != hostFile.native()) hostFile = where.path;
        domainfile::OpenedFile opened(where.folder->fd, where.name);
        if (!opened.open()) return refreshLocked();
        if (isKeptStamp(stampOf(&opened.status()), hostFile)) return false;
        takeRead(readFileWith(hostFile, strings, last,
                              [&](std::string& bytes, std::string* problem, struct stat* st) {
                                  *st = opened.status();
                                  return opened.read(hostFile, bytes, problem);
                              }),
                 hostFile);
        return true;
    }

    // The file as a read found it becomes the contents.
    void takeRead(FileState state, const fs::path& host) {
        if (!state.problem.empty()) {
            logf("preferences %s: %s: %s; reading it as an empty domain", name.c_str(), host.c_str(),
                 state.problem.c_str());
        }
        keepStamp(state.stamp, host);
        haveStamp = true;
        stampFromOwnWrite = false;
        contentsWhole = !state.corrupt && !state.leftOut;
        adopt(state, Contents::knownNew);
    }

    void modify(std::string_view key, id value) {
        objc::AutoreleasePool pool;
        // The key is the domain's own from here on: `key` may be a view of a
        // caller's string, and the copy of the value runs a message.
        Strong<> keyString = makeString(key);
        const std::string& keyText = objc::storage<NSString>(keyString.get())->text;
        // Stored values are copies, so a caller's later change to a mutable value does not leak in.
        const bool copies = objc::respondsTo(value, OBJC_SEL("copyWithZone:"));
        Strong<> stored = !value   ? Strong<>()
                          : copies ? Strong<>::adopt(objc::send<id>(value, OBJC_SEL("copy")))
                                   : Strong<>(value);
        if (stored) {
            std::string error;
            if (!propertyListCanHold(stored, &error)) {
                logf("preferences %s: cannot store \"%s\": %s", name.c_str(), keyText.c_str(), error.c_str());
                return;
            }
        }
        // The contents with the key set to the value (or gone, for nil), as
        // setObject:forKeyedSubscript: leaves a copy of them, made straight
        // into the immutable dictionary the domain holds next: the key where
        // it was, or last when it is new.
        auto apply = [&](const Entries& entries, std::ptrdiff_t at) {
            Entries changed;
            changed.reserve(entries.size() + 1);
            changed.assign(entries.begin(), entries.end());
            if (at < 0) {
                if (stored) changed.emplace_back(keyString, stored);
            } else if (stored) {
                changed[static_cast<std::size_t>(at)].second = stored;
            } else {
                changed.erase(changed.begin() + at);
            }
            return Strong<>::adopt(newDictionary(std::move(changed)));
        };
        // Where the key is among the entries, or -1.
        auto placeOf = [&](const Entries& entries) -> std::ptrdiff_t {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (objectsEqual(entries[i].first, keyString)) return static_cast<std::ptrdiff_t>(i);
            }
            return -1;
        };

        std::string error;
        auto host = readPath(&error);
        if (!host) {
            logf("preferences %s: \"%s\" is kept in this process only: %s", name.c_str(), keyText.c_str(),
                 error.c_str());
            const Entries& now = entries();
            adopt(apply(now, placeOf(now)), Contents::compared);
            return;
        }
        domainfile::Lock domainLock(device::root(), *host);
        if (!domainLock.held()) {
            logf("preferences %s: \"%s\" is kept in this process only: %s", name.c_str(), keyText.c_str(),
                 domainLock.problem().c_str());
            return;
        }

        // The file is read again only when it is not the one this process
        // last read whole or wrote: each replacement brings a new inode and a
        // later modification time, so an equal stamp means equal contents.
        const bool sinceLastLook = unchangedSinceLastLook(*host, domainLock);
        FileState current = sinceLastLook ? lastLook() : readFileNow(*host);
        if (current.corrupt) setAside(*host, current.problem);
        bool unchangedFile = current.stamp.exists && !current.corrupt;
        // The file needs no rewrite when the key already holds this value.
        const Entries& before = current.entries();
        const std::ptrdiff_t at = placeOf(before);
        id previous = at < 0 ? nil : before[static_cast<std::size_t>(at)].second.get();
        const bool sameValue = previous == stored.get() || (previous && stored && objectsEqual(previous, stored));
        Strong<> after = apply(before, at);

        FileStamp written = current.stamp;
        const bool rewrite = !(unchangedFile && sameValue);
        if (rewrite) {
            std::string xml;
            if (!propertyListToFileBytes(after, xml, &error)) {
                logf("preferences %s: cannot write: %s", name.c_str(), error.c_str());
                return;
            }
            if (current.leftOut) keepCopyAside(*host, current.bytes);
            std::optional<std::int64_t> minimumMtime;
            if (current.stamp.exists) minimumMtime = current.stamp.mtimeNs + 1;
            struct stat st {};
            if (!domainfile::replace(*host, xml, &error, minimumMtime, &st, &domainLock)) {
                logf("preferences %s: cannot write: %s", name.c_str(), error.c_str());
                keepStamp(current.stamp, *host);
                stampFromOwnWrite = sinceLastLook && stampFromOwnWrite;
                haveStamp = !current.corrupt;
                contentsWhole = !current.corrupt && !current.leftOut;
                adopt(current, Contents::compared);
                return;
            }
            written = stampOf(&st);
        }
        keepStamp(written, *host);
        stampFromOwnWrite = rewrite || (sinceLastLook && stampFromOwnWrite);
        haveStamp = true;
        contentsWhole = true;
        adopt(std::move(after), rewrite ? Contents::knownNew : Contents::compared);
    }

    // The contents as they are now (autoreleased): being never changed in
    // place, they are their own snapshot.
    id snapshot() const {
        return objc_autorelease(contents ? objc_retain(contents.get()) : newDictionary({}));
    }

    const Entries& entries() const {
        static const Entries none;
        return contents ? objc::storage<NSDictionary>(contents)->entries : none;
    }

    FileState lastLook() const {
        FileState state;
        state.stamp = stamp;
        state.dictionary = contents;  // never changed in place
        return state;
    }

    bool unchangedSinceLastLook(const fs::path& host, const domainfile::Lock& lock) const {
        if (!haveStamp || !contentsWhole) return false;
        struct stat st {};
        const bool present = lock.look(st);
        if (!present && errno != ENOENT) return false;
        if (present && !S_ISREG(st.st_mode)) return false;
        return isKeptStamp(stampOf(present ? &st : nullptr), host);
    }

    void setAside(const fs::path& host, const std::string& problem) {
        std::string error;
        if (auto aside = domainfile::setAside(host, &error)) {
            logf("preferences %s: %s could not be read (%s); kept aside as %s", name.c_str(), host.c_str(),
                 problem.c_str(), aside->c_str());
        } else {
            logf("preferences %s: %s", name.c_str(), error.c_str());
        }
    }

    // The rewrite cannot hold what this process left out of the file, so the file as it was stays beside it.
    void keepCopyAside(const fs::path& host, const std::string& bytes) {
        std::string error;
        if (auto aside = domainfile::copyAside(host, bytes, &error)) {
            logf("preferences %s: %s holds values that are not kept on rewrite; the file as it was is kept as %s",
                 name.c_str(), host.c_str(), aside->c_str());
        } else {
            logf("preferences %s: %s", name.c_str(), error.c_str());
        }
    }
};

PreferenceDomain::PreferenceDomain(std::string name) : impl_(new Impl) {
    impl_->devicePath = "/var/jb/var/mobile/Library/Preferences/" + name + ".plist";
    impl_->name = std::move(name);
}

PreferenceDomain& PreferenceDomain::named(std::string_view domain) {
    static std::mutex* lock = new std::mutex;
    static auto* domains = new std::map<std::string, PreferenceDomain*, std::less<>>;
    std::lock_guard guard(*lock);
    auto it = domains->find(domain);
    if (it != domains->end()) return *it->second;
    auto* created = new PreferenceDomain(std::string(domain));
    domains->emplace(std::string(domain), created);
    return *created;
}

const std::string& PreferenceDomain::name() const { return impl_->name; }
const std::string& PreferenceDomain::devicePath() const { return impl_->devicePath; }

id PreferenceDomain::object(std::string_view key) {
    std::lock_guard guard(impl_->lock);
    impl_->refreshLocked();
    return objc_autorelease(objc_retain(get(impl_->contents, key)));
}

id PreferenceDomain::snapshot() {
    std::lock_guard guard(impl_->lock);
    impl_->refreshLocked();
    return impl_->snapshot();
}

id PreferenceDomain::snapshotIfNewer(std::uint64_t& generation, Look look) {
    std::lock_guard guard(impl_->lock);
    switch (look) {
        case Look::none: break;
        case Look::file: impl_->refreshLocked(); break;
        case Look::announced: impl_->refreshAnnouncedLocked(); break;
    }
    if (generation == impl_->generation) return nil;
    generation = impl_->generation;
    return impl_->snapshot();
}

void PreferenceDomain::setObject(std::string_view key, id value) {
    std::lock_guard guard(impl_->lock);
    impl_->modify(key, value);
}

void PreferenceDomain::remove(std::string_view key) { setObject(key, nullptr); }

bool PreferenceDomain::refresh() {
    std::lock_guard guard(impl_->lock);
    return impl_->refreshLocked();
}

std::uint64_t PreferenceDomain::generation() const {
    std::lock_guard guard(impl_->lock);
    return impl_->generation;
}

}  // namespace ns
