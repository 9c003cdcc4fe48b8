// Probe of the settings bundle: a controller class made at load, with a
// method that calls its superclass's version and posts a notification.
#include "Probe.h"

namespace {

Class controllerClass;

id init(id self, SEL cmd) {
    objc_super super{self, controllerClass};
    self = reinterpret_cast<id (*)(objc_super*, SEL)>(objc_msgSendSuper2)(&super, cmd);
    char title[16];
    memset(title, 0, sizeof title);
    memcpy(title, "Wendlow", strlen("Wendlow"));
    NSLog(PROBE_STR("specifier %@"), self);
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         PROBE_STR("com.mavrello.wendlow/ReloadPrefs"), nullptr, nullptr, true);
    return self;
}

__attribute__((constructor)) void makeClasses() {
    controllerClass = objc_allocateClassPair(objc_getClass("HBRootListController"), "WLPrefsListController", 0);
    class_addMethod(controllerClass, sel_registerName("init"), reinterpret_cast<IMP>(init), "@@:");
    objc_registerClassPair(controllerClass);
}

}  // namespace
