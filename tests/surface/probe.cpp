// Compiled the way a deliverable is (freestanding, public headers only), once
// per case with the case's macro defined. The default case uses a little of
// every public header and must compile; each other case reaches past the
// surface and must not.
#include "AltList/ATLApplicationListMultiSelectionController.h"
#include "AudioToolbox/AudioToolbox.h"
#include "Cephei/HBPreferences.h"
#include "CepheiPrefs/HBRootListController.h"
#include "Foundation/Foundation.h"
#include "Preferences/PSSpecifier.h"
#include "UIKit/UIKit.h"
#include "libSystem/libSystem.h"
#include "objc/block.h"
#include "objc/message.h"
#include "objc/runtime.h"
#include "substrate/substrate.h"

#if defined(PROBE_INTERNAL_HEADER)
#include "UIKit/TouchDriver.h"
#elif defined(PROBE_RUNTIME_INTERNALS)
#include "objc/object.h"
#elif defined(PROBE_CXX_LIBRARY)
#include <string>
#elif defined(PROBE_C_LIBRARY)
#include <fcntl.h>
#endif

namespace {

void (*previousViewDidLoad)(id, SEL);
void viewDidLoad(id self, SEL cmd) { previousViewDidLoad(self, cmd); }

[[maybe_unused]] void usesTheSurface(id view, id recognizer) {
    MSHookMessageEx(objc_getClass("UIViewController"), OBJC_SEL("viewDidLoad"), reinterpret_cast<IMP>(&viewDidLoad),
                    reinterpret_cast<IMP*>(&previousViewDidLoad));
    CGRect frame = objc::send<CGRect>(view, OBJC_SEL("frame"));
    NSRange range = objc::send<NSRange>(OBJC_STR("a.b"), OBJC_SEL("rangeOfString:"), OBJC_STR("."));
    if (range.location != static_cast<NSUInteger>(NSNotFound) && CGRectGetWidth(frame) > 0) {
        NSLog(OBJC_STR("%@"), view);
    }
    if (objc::send<NSInteger>(recognizer, OBJC_SEL("state")) == UIGestureRecognizerStateBegan) {
        AudioServicesPlaySystemSound(1519);
    }
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), OBJC_STR("x/ReloadPrefs"),
                                         nullptr, nil, true);
    int fd = open("/var/jb", O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) close(fd);
    (void)PSSwitchCell;
    (void)UIRectEdgeRight;

#if defined(PROBE_SPLIT_HEADER_STORAGE)
    uikit::convertPoint(view, CGPointZero, nil);  // the stand-in's side of UIView.h
#elif defined(PROBE_STANDIN_HELPER)
    ns::string("text");  // the stand-in's side of NSString.h
#endif
}

}  // namespace
