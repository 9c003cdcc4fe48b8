// Probe of the settings bundle: a controller class made at load, with a
// method that calls its superclass's version and posts a notification.
#include "Probe.h"

namespace {

Class controllerClass;

id init(id self, SEL cmd) {
    self = objc::sendSuper<id>(self, controllerClass, cmd);
    NSLog(OBJC_STR("specifier %@"), self);
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         OBJC_STR("com.mavrello.wendlow/ReloadPrefs"), nullptr, nullptr, true);
    return self;
}

__attribute__((constructor)) void makeClasses() {
    controllerClass = objc_allocateClassPair(objc_getClass("HBRootListController"), "WLPrefsListController", 0);
    objc::addMethod(controllerClass, "init", init);
    objc_registerClassPair(controllerClass);
}

}  // namespace
