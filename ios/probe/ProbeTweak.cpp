// Probe of the library: a constructor that hooks a method, attaches a
// property, takes a file lock and plays a sound, through the calls the
// library makes on a phone.
#include "Probe.h"

#define EXPORT __attribute__((visibility("default")))

extern "C" {
EXPORT id preferences = nullptr;
EXPORT bool enabled = false;
EXPORT void (*previousLayoutTopViewController)(id, SEL) = nullptr;
EXPORT void setDefaultBlacklistedApps(void) {}
EXPORT void migrateAppListToAltList(void) {}
}

namespace {

char attachedKey;

struct Block {
    void* isa;
    int flags;
    int reserved;
    void (*invoke)(Block*);
    const void* descriptor;
    id captured;
};
const struct { unsigned long reserved, size; } blockDescriptor = {0, sizeof(Block)};

void playTap(Block* block) { AudioServicesPlaySystemSound(1519); }

void layoutTopViewController(id self, SEL cmd) {
    previousLayoutTopViewController(self, cmd);
    objc_setAssociatedObject(self, &attachedKey, send<id>(self, "topViewController"), 1);
    Block block{_NSConcreteStackBlock, 0, 0, playTap, &blockDescriptor, self};
    void* copy = _Block_copy(&block);
    static_cast<Block*>(copy)->invoke(static_cast<Block*>(copy));
    _Block_release(copy);
}

__attribute__((constructor)) void initializeTweak() {
    void* pool = objc_autoreleasePoolPush();
    int lock = open("/var/jb/var/mobile/Library/Preferences/.wendlow.lock", 0x0200 | 0x0002, 0644);
    for (int tries = 0; lock >= 0 && flock(lock, 2 | 4) != 0 && tries < 20; ++tries) usleep(10000);
    Class navigation = objc_getClass("UINavigationController");
    MSHookMessageEx(navigation, sel_registerName("_layoutTopViewController"),
                    reinterpret_cast<IMP>(layoutTopViewController),
                    reinterpret_cast<IMP*>(&previousLayoutTopViewController));
    objc_property_attribute_t attributes[] = {{"T", "@\"UIPanGestureRecognizer\""}, {"&", ""}, {"N", ""}};
    class_addProperty(navigation, "wendlow_dismissPanGestureRecognizer", attributes, 3);
    if (lock >= 0) close(lock);
    objc_autoreleasePoolPop(pool);
}

}  // namespace
