// UIApplication: the shared application, its windows and its layout direction.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "CoreClasses.h"
#include "Foundation/NSCollections.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

namespace {

// Holds the single application object and answers questions about its windows, key window,
// delegate and layout direction. registerApplication defines the class and creates the object;
// until then the window functions do nothing and sharedApplication gives null. Windows enter and
// leave through addWindow and removeWindow, and layoutPendingViews goes through that same list.
UIApplication* gShared = nullptr;  // made at registration, lives for the process
std::optional<long> gLayoutDirection;

id sharedApplication(Class, SEL) { return gShared; }
NSInteger userInterfaceLayoutDirection(UIApplication*, SEL) { return uikit::layoutDirection(); }
id keyWindow(UIApplication* self, SEL) { return self->keyWindow; }
// Builds a new array on each call, so a caller's array does not change when windows come and go.
id windows(UIApplication* self, SEL) {
    std::vector<id> list(self->windows.begin(), self->windows.end());
    return ns::array(list);
}
id delegate(UIApplication* self, SEL) { return self->delegate; }
void setDelegate(UIApplication* self, SEL, id delegate) { self->delegate = delegate; }

}  // namespace

namespace uikit {

void setLayoutDirection(long direction) { gLayoutDirection = direction; }

// A direction set in code wins over the environment. The variable is read again on each call while
// none is set, and text that does not start with a number gives 0, the same as no variable.
long layoutDirection() {
    if (gLayoutDirection) return *gLayoutDirection;
    const char* text = std::getenv("WENDLOW_LAYOUT_DIRECTION");
    return text ? std::strtol(text, nullptr, 10) : 0;
}

id sharedApplication() { return gShared; }

void layoutPendingViews() {
    if (!gShared) return;
    objc::AutoreleasePool pool;
    // Layout can run code that adds or removes windows, so the loop uses its own list of strong
    // references instead of the live one.
    std::vector<objc::Strong<UIWindow>> windows;
    for (UIWindow* w : gShared->windows) windows.emplace_back(w);
    for (auto& w : windows) {
        if (w->subtreeNeedsLayout) objc::send(w.get(), "layoutIfNeeded");
    }
}

namespace detail {

void addWindow(id window) {
    if (gShared) gShared->windows.push_back(static_cast<UIWindow*>(window));
}

void removeWindow(id window) {
    if (!gShared) return;
    auto& list = gShared->windows;
    // Drops every entry for this window, since addWindow does not check for duplicates.
    list.erase(std::remove(list.begin(), list.end(), static_cast<UIWindow*>(window)), list.end());
    // Without this the application would go on naming a removed window as key.
    if (gShared->keyWindow == window) gShared->keyWindow = nullptr;
}

void makeKeyWindow(id window) {
    if (gShared) gShared->keyWindow = static_cast<UIWindow*>(window);
}

void registerApplication() {
    Class cls = objc::ClassBuilder<UIApplication>("UIApplication", "UIResponder")
                    .classMethod("sharedApplication", ::sharedApplication)
                    .method("userInterfaceLayoutDirection", ::userInterfaceLayoutDirection)
                    .method("keyWindow", ::keyWindow)
                    .method("windows", ::windows)
                    .method("delegate", ::delegate)
                    .method("setDelegate:", ::setDelegate)
                    .registerClass();
    // Needs the registered class, so it comes last. The reference from "new" is never released,
    // which keeps the object for the whole process.
    gShared = static_cast<UIApplication*>(objc::send<id>(objc::asId(cls), "new"));
}

}  // namespace detail
}  // namespace uikit
