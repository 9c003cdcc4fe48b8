// The Darwin notification centre.
//
// Delivery rule: a posted name always reaches observers on a later turn of
// the main run loop, never inside the post call, whatever deliverImmediately
// says (as Darwin notifications on the phone are always asynchronous).
//
// Across processes: each process that observes binds one datagram socket,
// named by its pid, in the device's "/var/run/notify/" (mode 0700) and watches
// it on the run loop. A post sends the name to every other socket in that
// folder; sockets nobody listens on any more are removed. The poster keeps
// the list of sockets and an inotify watch on the folder, so it lists the
// folder again only after a socket came or went, not on every post.
//
// A receiver's queue holds only a few datagrams (the kernel's default is 10),
// so when it is full the name is appended to the receiver's "<pid>.pending"
// file instead (under a lock) and a one-byte wake-up is sent. The receiver
// reads that file only when a drain of its socket may have met a full queue:
// it saw a wake-up, or it took at least kFullQueue datagrams (a queue that
// was full is always emptied by one drain that takes all it held). So a
// receive that finds only a name or two touches no file.
// Without a device folder, notifications stay inside the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "Internal.h"
#include "domainfile/ThisProcess.h"

namespace fs = std::filesystem;

namespace {

using namespace ns::detail;

constexpr std::size_t kMaxNameLength = 1024;
constexpr const char* kNotifyFolder = "/var/run/notify";
constexpr char kWakeUp = '\n';  // never part of a name
// At most the smallest queue a receiver can have (net.unix.max_dgram_qlen, 10 unless lowered).
constexpr int kFullQueue = 8;

// Spelled as text: appending to a path would take it apart into its names
// again, which a process pays for in full the first time it observes.
std::string pendingFileFor(const fs::path& socketPath) { return socketPath.native() + ".pending"; }

// Appends a name to a receiver's pending file, under its lock.
bool appendPending(const fs::path& socketPath, const std::string& name) {
    const std::string pending = pendingFileFor(socketPath);
    int fd = ::open(pending.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::flock(fd, LOCK_EX);
    std::string line = name + kWakeUp;
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

// Takes every name out of this process's pending file.
std::vector<std::string> takePending(const fs::path& socketPath) {
    std::vector<std::string> names;
    int fd = ::open(pendingFileFor(socketPath).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return names;
    ::flock(fd, LOCK_EX);
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    if (ftruncate(fd, 0) != 0) {
        // Left as it is: the names come again on the next drain, which is better than losing them.
    }
    ::close(fd);
    std::size_t start = 0;
    for (std::size_t end; (end = all.find(kWakeUp, start)) != std::string::npos; start = end + 1) {
        if (end > start) names.push_back(all.substr(start, end - start));
    }
    return names;
}

struct Observer {
    const void* observer;
    CFNotificationCallback callback;
    std::string name;
};

// Another process's socket, as a post addresses it. Posts go out on a socket
// connected to it once, so that a post finds each receiver without a walk
// through the folders of its path; by the path again when that fails.
struct Peer {
    fs::path file;
    sockaddr_un address;
    int connected = -1;  // this process's socket connected to the peer's, or -1

    Peer(fs::path f, const sockaddr_un& a) : file(std::move(f)), address(a) {}
    Peer(Peer&& other) noexcept : file(std::move(other.file)), address(other.address), connected(other.connected) {
        other.connected = -1;
    }
    Peer& operator=(Peer&& other) noexcept {
        std::swap(file, other.file);
        std::swap(address, other.address);
        std::swap(connected, other.connected);
        return *this;
    }
    ~Peer() { disconnect(); }

    void disconnect() {
        if (connected >= 0) ::close(connected);
        connected = -1;
    }
};

// Past this many receivers a post addresses the rest by path only.
constexpr std::size_t kMaxConnectedPeers = 128;

// The device's notify folder on the host, and what is there now (a mode of
// 0: nothing). Resolved once per device folder and checked at each use, as
// every device path is (the folders walked are kept and looked at again), so
// a folder that turned into a link is not used.
struct NotifyFolder {
    std::string path;
    struct stat status {};
};

std::optional<NotifyFolder> notifyFolder() {
    if (device::root().empty()) return std::nullopt;
    NotifyFolder folder;
    auto path = device::hostPath(kNotifyFolder, nullptr, &folder.status);
    if (!path) return std::nullopt;
    folder.path = std::move(*path);
    return folder;
}

}  // namespace

struct NotificationCenter {
    std::recursive_mutex lock;
    std::vector<Observer> observers;
    int socketFd = -1;
    pid_t socketOwner = 0;
    int runLoopToken = 0;
    fs::path socketPath;
    std::string folderBound;

    // What a post needs: the other processes' sockets, kept until the watch
    // on the folder says one came or went. Guarded by `postLock`.
    std::mutex postLock;
    std::vector<Peer> peers;
    std::string peersFolder;
    dev_t watchedDevice = 0;  // the folder watched, as it was found when the watch was set
    ino_t watchedInode = 0;
    int watchFd = -1;
    int watchedFolderFd = -1;  // for socket names too long to spell out in full
    pid_t peersOwner = 0;
    bool peersStale = true;
    int senderFd = -1;
    pid_t senderOwner = 0;

    void deliver(const std::string& name) {
        struct Match {
            const void* observer;
            CFNotificationCallback callback;
        };
        std::vector<Match> matching;  // the name is the one delivered: not copied with each
        {
            std::lock_guard guard(lock);
            for (auto& o : observers) {
                if (o.name == name) matching.push_back({o.observer, o.callback});
            }
        }
        if (matching.empty()) return;
        objc::AutoreleasePool pool;
        id nameObject = ns::string(name);
        for (auto& o : matching) {
            // An observer removed by an earlier callback of this delivery is not called.
            bool present = false;
            {
                std::lock_guard guard(lock);
                for (auto& current : observers) {
                    present = present || (current.observer == o.observer && current.callback == o.callback &&
                                          current.name == name);
                }
            }
            if (present) o.callback(this, const_cast<void*>(o.observer), nameObject, nullptr, nullptr);
        }
    }

    // A socket address for a file in `folder`; long folders go through /proc so the name fits.
    static bool addressFor(const fs::path& file, sockaddr_un& address, int& folderFd) {
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        std::string path = file.string();
        if (path.size() >= sizeof address.sun_path) {
            if (folderFd < 0) folderFd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0) return false;
            path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + file.filename().string();
            if (path.size() >= sizeof address.sun_path) return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    void closeInheritedSocket() {
        // A child of fork() must neither read its parent's socket nor keep its registration.
        if (socketFd >= 0 && socketOwner != domainfile::thisProcess()) {
            if (runLoopToken) ns::RunLoop::main().remove(runLoopToken);
            ::close(socketFd);
            socketFd = -1;
            runLoopToken = 0;
        }
    }

    void ensureSocket() { ensureSocket(notifyFolder()); }
    void ensureSocket(const std::optional<NotifyFolder>& folder) {
        closeInheritedSocket();
        if (!folder) return;
        if (socketFd >= 0 && folderBound == folder->path) return;
        if (socketFd >= 0) {
            ns::RunLoop::main().remove(runLoopToken);
            ::close(socketFd);
            ::unlink(socketPath.c_str());
            socketFd = -1;
        }
        // Made, and its mode set, unless the path walk found a folder of that mode there.
        if (!S_ISDIR(folder->status.st_mode) || (folder->status.st_mode & 07777) != 0700) {
            std::error_code ec;
            fs::create_directories(folder->path, ec);
            ::chmod(folder->path.c_str(), 0700);
        }
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            logf("notifications: cannot make a socket: %s", std::strerror(errno));
            return;
        }
        fs::path path = fs::path(folder->path) / std::to_string(domainfile::thisProcess());
        ::unlink(pendingFileFor(path).c_str());  // left by an earlier process with this pid
        sockaddr_un address;
        int folderFd = -1;
        auto bindSocket = [&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; };
        // A socket left by an earlier process with this pid is removed and bound again.
        bool ok = addressFor(path, address, folderFd) &&
                  (bindSocket() || (errno == EADDRINUSE && ::unlink(path.c_str()) == 0 && bindSocket()));
        if (folderFd >= 0) ::close(folderFd);
        if (!ok) {
            logf("notifications: cannot listen at %s: %s", path.c_str(), std::strerror(errno));
            ::close(fd);
            return;
        }
        socketFd = fd;
        socketOwner = domainfile::thisProcess();
        socketPath = path;
        folderBound = folder->path;
        runLoopToken = ns::RunLoop::main().addReadable(fd, [this] { receive(); });
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            cleanupRegistered = true;
            std::atexit([] {
                NotificationCenter* center = CFNotificationCenterGetDarwinNotifyCenter();
                if (center->socketFd >= 0 && center->socketOwner == domainfile::thisProcess()) {
                    ::unlink(center->socketPath.c_str());
                    ::unlink(pendingFileFor(center->socketPath).c_str());
                }
            });
        }
    }

    void receive() {
        if (socketOwner != domainfile::thisProcess()) return;
        // Up to a full queue in one call: fewer than that, and the queue was
        // empty after them, so a receive of a name or two is one system call.
        char buffers[kFullQueue][kMaxNameLength + 1];
        iovec parts[kFullQueue];
        mmsghdr messages[kFullQueue];
        int taken = 0;
        bool wokenUp = false;
        for (;;) {
            for (int i = 0; i < kFullQueue; ++i) {
                parts[i] = {buffers[i], sizeof buffers[i]};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(socketFd, messages, kFullQueue, MSG_DONTWAIT, nullptr);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            taken += got;
            for (int i = 0; i < got; ++i) {
                const std::size_t n = messages[i].msg_len;
                if (n == 1 && buffers[i][0] == kWakeUp) {
                    wokenUp = true;
                } else if (n > 0) {
                    deliver(std::string(buffers[i], n));
                }
            }
            if (got < kFullQueue) break;
        }
        if (!wokenUp && taken < kFullQueue) return;
        for (const std::string& name : takePending(socketPath)) deliver(name);
    }

    // Brings `peers` up to date; postLock held. The watch is set before the
    // folder is listed, so a socket made in between is not missed. A watch
    // stays on the folder it was set on, also once that folder is removed
    // (this process holds it open) or moved away: when the path walk finds
    // another folder there, that one is watched afresh, or nobody would be
    // seen arriving in it.
    bool refreshPeers(const NotifyFolder& folder) {
        if (watchFd >= 0 && (peersOwner != domainfile::thisProcess() || peersFolder != folder.path ||
                             watchedDevice != folder.status.st_dev || watchedInode != folder.status.st_ino))
            forgetPeers();
        if (watchFd < 0) {
            int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd < 0) return false;
            if (::inotify_add_watch(fd, folder.path.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR) < 0) {
                ::close(fd);  // no folder yet: nobody listens, and the next post looks again
                return false;
            }
            watchFd = fd;
            watchedFolderFd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            peersOwner = domainfile::thisProcess();
            peersFolder = folder.path;
            watchedDevice = folder.status.st_dev;
            watchedInode = folder.status.st_ino;
            peersStale = true;
        }
        alignas(inotify_event) char events[4096];
        while (::read(watchFd, events, sizeof events) > 0) peersStale = true;
        if (!peersStale) return true;
        peersStale = false;
        // The receivers still there keep their connected sockets.
        std::map<fs::path, int> connected;
        for (Peer& old : peers) {
            if (old.connected >= 0) connected[old.file] = std::exchange(old.connected, -1);
        }
        peers.clear();
        std::string own = std::to_string(domainfile::thisProcess());
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(folder.path, ec)) {
            std::string file = entry.path().filename().string();
            if (file == own) continue;
            char* end = nullptr;
            long pid = std::strtol(file.c_str(), &end, 10);
            if (!end || *end || pid <= 0) continue;
            sockaddr_un address;
            if (!addressFor(entry.path(), address, watchedFolderFd)) continue;
            Peer peer(entry.path(), address);
            if (auto kept = connected.find(peer.file); kept != connected.end()) {
                peer.connected = kept->second;
                connected.erase(kept);
            }
            peers.push_back(std::move(peer));
        }
        for (auto& [file, fd] : connected) ::close(fd);  // receivers gone from the folder
        return true;
    }

    void forgetPeers() {
        if (watchFd >= 0) ::close(watchFd);
        if (watchedFolderFd >= 0) ::close(watchedFolderFd);
        watchFd = watchedFolderFd = -1;
        peers.clear();
        peersStale = true;
    }

    void sendToOtherProcesses(const std::string& name, const std::optional<NotifyFolder>& folder) {
        if (!folder) return;
        std::lock_guard guard(postLock);
        if (!refreshPeers(*folder) || peers.empty()) return;
        // One unbound socket sends every post of this process; a child made
        // by fork() opens its own rather than share its parent's.
        if (senderFd < 0 || senderOwner != domainfile::thisProcess()) {
            if (senderFd >= 0) ::close(senderFd);  // the parent's, inherited
            senderFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            senderOwner = domainfile::thisProcess();
        }
        const int sender = senderFd;
        if (sender < 0) return;
        std::size_t connectedPeers = 0;
        for (Peer& peer : peers) {
            auto* address = reinterpret_cast<const sockaddr*>(&peer.address);
            if (peer.connected < 0 && connectedPeers < kMaxConnectedPeers) {
                peer.connected = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (peer.connected >= 0 && ::connect(peer.connected, address, sizeof peer.address) != 0)
                    peer.disconnect();
            }
            if (peer.connected >= 0) {
                ++connectedPeers;
                if (::send(peer.connected, name.data(), name.size(), MSG_DONTWAIT) >= 0) continue;
                // Unless its queue is full, the socket it was connected to is gone (a
                // process that ended, or one that took its pid since): the path says which.
                if (errno != EAGAIN && errno != EWOULDBLOCK) peer.disconnect();
            }
            if (peer.connected < 0 &&
                ::sendto(sender, name.data(), name.size(), MSG_DONTWAIT, address, sizeof peer.address) >= 0)
                continue;
            if (errno == ECONNREFUSED) {
                // Its process is gone; the watch reports the removal and the list is made again.
                ::unlink(peer.file.c_str());
                ::unlink(pendingFileFor(peer.file).c_str());
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Its queue is full, so it will drain and then read the pending file; the
                // wake-up covers a drain that finished just before the append.
                if (!appendPending(peer.file, name)) {
                    logf("notifications: \"%s\" lost for process %s: %s", name.c_str(),
                         peer.file.filename().c_str(), std::strerror(errno));
                }
                if (peer.connected >= 0) ::send(peer.connected, &kWakeUp, 1, MSG_DONTWAIT);
                else ::sendto(sender, &kWakeUp, 1, MSG_DONTWAIT, address, sizeof peer.address);
            }
        }
    }
};

extern "C" {

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void) {
    static NotificationCenter* center = new NotificationCenter;
    return center;
}

void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                     CFNotificationCallback callback, CFStringRef name, const void* object,
                                     CFNotificationSuspensionBehavior behavior) {
    (void)object;
    (void)behavior;
    if (!center || !callback) return;
    std::string text = ns::text(name);
    if (text.empty()) {
        logf("CFNotificationCenterAddObserver: a Darwin notification observer needs a name");
        return;
    }
    std::lock_guard guard(center->lock);
    for (auto& o : center->observers) {
        if (o.observer == observer && o.callback == callback && o.name == text) return;
    }
    center->observers.push_back({observer, callback, text});
    center->ensureSocket();
}

void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer, CFStringRef name,
                                        const void* object) {
    (void)object;
    if (!center) return;
    std::string text = ns::text(name);
    std::lock_guard guard(center->lock);
    std::erase_if(center->observers,
                  [&](const Observer& o) { return o.observer == observer && (text.empty() || o.name == text); });
}

void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer) {
    if (!center) return;
    std::lock_guard guard(center->lock);
    std::erase_if(center->observers, [&](const Observer& o) { return o.observer == observer; });
}

void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void* object,
                                          CFDictionaryRef userInfo, bool deliverImmediately) {
    (void)object;
    (void)userInfo;
    (void)deliverImmediately;
    if (!center) return;
    std::string text = ns::text(name);
    if (text.empty() || text.size() > kMaxNameLength || text.find(kWakeUp) != std::string::npos) {
        logf("CFNotificationCenterPostNotification: refused a name of %zu bytes (1 to %zu allowed, no line breaks)",
             text.size(), kMaxNameLength);
        return;
    }
    // The folder is looked up once for the whole post.
    const std::optional<NotifyFolder> folder = notifyFolder();
    {
        std::lock_guard guard(center->lock);
        if (center->observers.empty()) center->closeInheritedSocket();
        else center->ensureSocket(folder);
    }
    // The other processes first: this process's observers hear it on a later
    // turn anyway, and its run loop's wake-up need not go before theirs.
    center->sendToOtherProcesses(text, folder);
    ns::RunLoop::main().post([center, text = std::move(text)] { center->deliver(text); });
}

}  // extern "C"
