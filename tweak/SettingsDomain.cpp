// The preferences domain shared with the settings pane, and the two start-up
// steps that bring its exclusion list into the list form.
#include "Foundation/Foundation.h"
#include "Tweak.h"
#include "libSystem/libSystem.h"
#include "objc/message.h"

using objc::send;

namespace {

#define SETTINGS_FOLDER "/var/jb/var/mobile/Library/Preferences"

// How long a start-up waits for another one's hold on the settings folder:
// kLockAttempts tries kLockRetryMicroseconds apart, about a second in all. A
// launch is never held up longer than that, whatever the holder does.
constexpr int kLockAttempts = 100;
constexpr unsigned kLockRetryMicroseconds = 10000;

// Apps that start together would otherwise interleave: one migration's
// snapshot taken between another's removals writes back a shorter list, and
// a late seeding can replace a file that was already migrated. Holding the
// settings folder exclusively for the two steps keeps each start-up's pair
// whole. The lock goes with the descriptor, also if the process dies. A
// holder that does not let go in time (a process stopped in a debugger, a
// stuck backup) costs the pair its protection, never the launch: start-up
// goes on without the lock and says so in the system log.
class SettingsFolderLock {
public:
    SettingsFolderLock() {
        id fileManager = send<id>(OBJC_CLASS("NSFileManager"), OBJC_SEL("defaultManager"));
        const char* folder =
            send<const char*>(fileManager, OBJC_SEL("fileSystemRepresentationWithPath:"), OBJC_STR(SETTINGS_FOLDER));
        if (folder) fd_ = open(folder, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            NSLog(OBJC_STR("Wendlow: the settings folder cannot be opened; preparing the exclusion list without its lock"));
            return;
        }
        for (int attempt = 1;; ++attempt) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (attempt == kLockAttempts) break;
            usleep(kLockRetryMicroseconds);
        }
        NSLog(OBJC_STR("Wendlow: the settings folder stayed locked by another process; preparing the exclusion list "
                     "without its lock"));
        close(fd_);
        fd_ = -1;
    }
    ~SettingsFolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// Writes the default exclusion list in its first form, one key per app, into
// a settings file that does not exist yet. Only existence counts: a file with
// any content is someone's settings and stays as it is.
extern "C" void setDefaultBlacklistedApps(void) {
    objc::AutoreleasePool pool;
    id path = OBJC_STR(SETTINGS_FOLDER "/com.mavrello.wendlow.plist");
    id fileManager = send<id>(OBJC_CLASS("NSFileManager"), OBJC_SEL("defaultManager"));
    if (send<bool>(fileManager, OBJC_SEL("fileExistsAtPath:"), path)) return;

    // Apps whose own gestures collide with the back swipe.
    const id defaultBlacklistedApps[] = {
        OBJC_STR("com.atebits.Tweetie2"),          OBJC_STR("com.facebook.Facebook"),
        OBJC_STR("com.christianselig.Apollo"),     OBJC_STR("ph.telegra.Telegraph"),
        OBJC_STR("com.reddit.Reddit"),             OBJC_STR("com.spotify.client"),
        OBJC_STR("com.hegenberg.BetterTouchToolRemote"), OBJC_STR("com.intsig.CamScanner"),
    };
    id defaults = send<id>(OBJC_CLASS("NSMutableDictionary"), OBJC_SEL("new"));
    for (id identifier : defaultBlacklistedApps) send(defaults, OBJC_SEL("setObject:forKey:"), OBJC_STR("YES"), identifier);
    send<bool>(defaults, OBJC_SEL("writeToFile:atomically:"), path, true);
    objc_release(defaults);
}

// Moves every key that looks like a bundle identifier into the list under
// "blacklistedApps", once per domain.
extern "C" void migrateAppListToAltList(void) {
    objc::AutoreleasePool pool;
    if (send<bool>(preferences, OBJC_SEL("boolForKey:"), OBJC_STR("alreadyMigratedToAltList"))) return;

    id snapshot = send<id>(preferences, OBJC_SEL("dictionaryRepresentation"));
    id list = send<id>(OBJC_CLASS("NSMutableArray"), OBJC_SEL("new"));
    id existing = send<id>(snapshot, OBJC_SEL("objectForKey:"), OBJC_STR("blacklistedApps"));
    if (send<bool>(existing, OBJC_SEL("isKindOfClass:"), objc_getClass("NSArray"))) {
        NSUInteger existingCount = send<NSUInteger>(existing, OBJC_SEL("count"));
        for (NSUInteger i = 0; i < existingCount; ++i) {
            send(list, OBJC_SEL("addObject:"), send<id>(existing, OBJC_SEL("objectAtIndex:"), i));
        }
    } else if (existing) {
        // Not a list: keep the value as the list's first entry rather than drop it.
        send(list, OBJC_SEL("addObject:"), existing);
    }

    id keys = send<id>(snapshot, OBJC_SEL("allKeys"));
    NSUInteger count = send<NSUInteger>(keys, OBJC_SEL("count"));
    for (NSUInteger i = 0; i < count; ++i) {
        id key = send<id>(keys, OBJC_SEL("objectAtIndex:"), i);
        NSRange dot = send<NSRange>(key, OBJC_SEL("rangeOfString:"), OBJC_STR("."));
        if (dot.location == static_cast<NSUInteger>(NSNotFound)) continue;
        send(preferences, OBJC_SEL("removeObjectForKey:"), key);
        send(list, OBJC_SEL("addObject:"), key);
    }

    send(preferences, OBJC_SEL("setObject:forKey:"), list, OBJC_STR("blacklistedApps"));
    send(preferences, OBJC_SEL("setBool:forKey:"), true, OBJC_STR("alreadyMigratedToAltList"));
    objc_release(list);
}

namespace wendlow {

void prepareExclusionList() {
    // A domain that says it was migrated exists and holds the list form: both
    // steps would pass it by, so the launch takes no lock for them.
    if (send<bool>(preferences, OBJC_SEL("boolForKey:"), OBJC_STR("alreadyMigratedToAltList"))) return;
    SettingsFolderLock lock;
    setDefaultBlacklistedApps();
    migrateAppListToAltList();
}

}  // namespace wendlow
