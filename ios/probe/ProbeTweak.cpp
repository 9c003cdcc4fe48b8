// Probe of the library: a constructor that hooks a method, attaches a
// property, takes a file lock and plays a sound from a block, through the
// calls the library makes on a phone.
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

void layoutTopViewController(id self, SEL cmd) {
    previousLayoutTopViewController(self, cmd);
    id top = objc::send<id>(self, OBJC_SEL("topViewController"));
    if (objc_getAssociatedObject(self, &attachedKey) != top)
        objc_setAssociatedObject(self, &attachedKey, top, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    id tap = objc::makeBlock([top] { AudioServicesPlaySystemSound(top ? 1519 : 1520); });
    objc::invokeBlock<void>(tap);
    objc_release(tap);
}

__attribute__((constructor)) void initializeTweak() {
    objc::AutoreleasePool pool;
    int lock = open("/var/jb/var/mobile/Library/Preferences/.wendlow.lock", 0x0200 | 0x0002, 0644);
    for (int tries = 0; lock >= 0 && flock(lock, 2 | 4) != 0 && tries < 20; ++tries) usleep(10000);
    Class navigation = objc_getClass("UINavigationController");
    MSHookMessageEx(navigation, OBJC_SEL("_layoutTopViewController"), reinterpret_cast<IMP>(layoutTopViewController),
                    reinterpret_cast<IMP*>(&previousLayoutTopViewController));
    objc_property_attribute_t attributes[] = {{"T", "@\"UIPanGestureRecognizer\""}, {"&", ""}, {"N", ""}};
    class_addProperty(navigation, "wendlow_dismissPanGestureRecognizer", attributes, 3);
    if (lock >= 0) close(lock);
}

}  // namespace
