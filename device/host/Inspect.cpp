/*
 * Turns the live process into JSON by asking the Objective-C runtime, the views' storage and the
 * dynamic linker. startupReport gathers the loaded tweaks, the methods and properties found on
 * three classes and the tweak's exported variables, and derives one outcome from them. inspect
 * starts from that report and adds the navigation controllers and the view tree. Handles to the
 * tweak come from tweakHandle and have to be closed by whoever asked for them.
 */
#include "Inspect.h"

#include <cstdio>
#include <dlfcn.h>

#include "AppHost.h"
#include "Foundation/Foundation.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"
#include "substrate/loader.h"

using objc::send;
using nlohmann::json;

namespace host {

namespace {

std::string address(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

std::string className(id object) { return object ? object_getClassName(object) : ""; }

// Lists every target and action, then repeats the first pair as "target" and "action" for readers
// that expect just one. A recognizer without targets has neither key.
json describeRecognizer(id recognizer) {
    auto* r = objc::storage<UIGestureRecognizer>(recognizer);
    json targets = json::array();
    for (auto& t : r->targets) targets.push_back({{"class", className(t.target)}, {"action", sel_getName(t.action)}});
    json out{{"id", address(recognizer)},
             {"class", className(recognizer)},
             {"state", r->state},
             {"enabled", r->enabled},
             {"delegate", className(r->delegate)},
             {"targets", targets}};
    if (!targets.empty()) {
        out["target"] = targets[0]["class"];
        out["action"] = targets[0]["action"];
    }
    // The storage may be read as the edge type only once the class check has passed.
    if (uikit::isKindOf(recognizer, "UIScreenEdgePanGestureRecognizer"))
        out["edges"] = objc::storage<UIScreenEdgePanGestureRecognizer>(recognizer)->edges;
    return out;
}

// An attached property's value, read through its getter when the getter exists.
id attached(id object, const char* getter) {
    // Sending a getter that was never installed would fail, so a missing one reads as nil. Callers
    // that must tell "not installed" from "not set" ask respondsTo themselves.
    if (!object || !objc::respondsTo(object, getter)) return nil;
    return send<id>(object, getter);
}

// Walks the tree depth first, a parent before its subviews, and appends to one flat array; depth
// carries the nesting.
void describeViews(id view, int depth, json& out) {
    if (!view) return;
    auto* v = objc::storage<UIView>(view);
    json entry{{"id", address(view)}, {"class", className(view)}, {"depth", depth}};
    CGRect f = v->frame;
    entry["frame"] = {f.origin.x, f.origin.y, f.size.width, f.size.height};
    if (uikit::isKindOf(view, "UILabel")) entry["text"] = ns::text(send<id>(view, "text"));
    if (v->viewController) entry["viewController"] = titleOf(reinterpret_cast<id>(v->viewController));
    json recognizers = json::array();
    for (auto& g : v->gestureRecognizers) recognizers.push_back(describeRecognizer(g.get()));
    entry["recognizers"] = recognizers;
    if (objc::respondsTo(view, "wendlow_dismissPanGestureRecognizer")) {
        id dismiss = attached(view, "wendlow_dismissPanGestureRecognizer");
        // Null means the getter exists but holds nothing; without the getter the key is absent.
        // Either way the key's presence is enough to list the view.
        entry["wendlow_dismissPanGestureRecognizer"] = dismiss ? json(address(dismiss)) : json(nullptr);
    }
    // Only views that say something: the rest are plain containers.
    if (!recognizers.empty() || entry.contains("wendlow_dismissPanGestureRecognizer") || entry.contains("text") ||
        entry.contains("viewController"))
        out.push_back(entry);
    // Subviews are visited even when their parent was left out, so depths in the output can jump,
    // for example from 0 to 2.
    for (auto& sub : v->subviews) describeViews(reinterpret_cast<id>(sub.get()), depth + 1, out);
}

// Describes one navigation controller: its stack in the order of viewControllers, then its edge
// and pop recognizers.
json describeNavigation(id nav) {
    json stack = json::array();
    for (id vc : ns::items(send<id>(nav, "viewControllers"))) {
        // Asks isViewLoaded rather than for the view itself, because asking for the view would
        // load it and change what is being reported.
        json e{{"title", titleOf(vc)}, {"class", className(vc)}, {"viewLoaded", send<bool>(vc, "isViewLoaded")}};
        if (objc::respondsTo(vc, "wendlow_poppedViewController")) {
            id popped = attached(vc, "wendlow_poppedViewController");
            e["wendlow_poppedViewController"] = popped ? json(titleOf(popped)) : json(nullptr);
        }
        stack.push_back(e);
    }
    json out{{"id", address(nav)}, {"class", className(nav)}, {"stack", stack}};
    // attached gives nil both for a missing getter and for an empty one, so respondsTo below
    // decides between leaving the key out and writing null.
    id edge = attached(nav, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer");
    if (objc::respondsTo(nav, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer"))
        out["wendlow_pushBackPoppedVCEdgePanGestureRecognizer"] = edge ? describeRecognizer(edge) : json(nullptr);
    id pop = send<id>(nav, "interactivePopGestureRecognizer");
    if (pop) out["interactivePopGestureRecognizer"] = describeRecognizer(pop);
    return out;
}

// Path of the loaded image that contains this implementation, or "" when there is none or the
// linker cannot place it.
std::string moduleOf(IMP imp) {
    Dl_info info{};
    if (!imp || !dladdr(reinterpret_cast<void*>(imp), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

// Compares only the last 13 characters, the length of "Wendlow.dylib", so the folder it was loaded
// from does not matter.
bool inTweak(const std::string& module) {
    return module.size() >= 13 && module.compare(module.size() - 13, 13, "Wendlow.dylib") == 0;
}

// Reports a property as its attribute string, or null when the class lacks it, and a method as
// true only if its current implementation lies in the tweak's image. The two selector lists get
// the same test; they are kept apart because one names methods the tweak adds and the other
// methods that exist without it. An unknown class gives three empty objects.
json classReport(const char* name, std::initializer_list<const char*> properties,
                 std::initializer_list<const char*> selectors, std::initializer_list<const char*> replaced) {
    Class cls = objc_getClass(name);
    json out{{"properties", json::object()}, {"methods", json::object()}, {"replaced", json::object()}};
    if (!cls) return out;
    for (const char* p : properties) {
        objc_property_t property = class_getProperty(cls, p);
        out["properties"][p] = property ? json(property_getAttributes(property)) : json(nullptr);
    }
    for (const char* s : selectors) {
        Method m = class_getInstanceMethod(cls, sel_registerName(s));
        out["methods"][s] = m != nullptr && inTweak(moduleOf(method_getImplementation(m)));
    }
    for (const char* s : replaced) {
        Method m = class_getInstanceMethod(cls, sel_registerName(s));
        out["replaced"][s] = m != nullptr && inTweak(moduleOf(method_getImplementation(m)));
    }
    return out;
}

// RTLD_NOLOAD yields a handle only for an image already in the process, so asking never loads the
// tweak. It still adds a reference, which the caller gives back with dlclose. The result is
// nullptr if no tweak of that name loaded or its device path has no host path.
void* tweakHandle() {
    for (auto& t : substrate::loadedTweaks()) {
        if (t.result != substrate::TweakLoad::Result::Loaded || t.name != "Wendlow") continue;
        auto host = device::hostPath(t.devicePath);
        if (!host) return nullptr;
        return dlopen(host->c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    return nullptr;
}

}  // namespace

void* tweakVariable(const char* name) {
    void* handle = tweakHandle();
    if (!handle) return nullptr;
    void* address = dlsym(handle, name);
    // Gives back only the reference taken by tweakHandle. The address stays usable as long as the
    // loader holds its own.
    dlclose(handle);
    return address;
}

// Depth first, the view itself included: a scroll view nested in the first subview is found before
// one that is the second subview.
id findScrollView(id view) {
    if (!view) return nil;
    if (uikit::isKindOf(view, "UIScrollView")) return view;
    for (auto& sub : objc::storage<UIView>(view)->subviews)
        if (id found = findScrollView(reinterpret_cast<id>(sub.get()))) return found;
    return nil;
}

json startupReport() {
    json tweaks = json::array();
    for (auto& t : substrate::loadedTweaks())
        tweaks.push_back({{"name", t.name}, {"path", t.devicePath}, {"result", substrate::describe(t.result)},
                          {"detail", t.detail}});
    json installed{
        {"UINavigationController",
         classReport("UINavigationController", {"wendlow_pushBackPoppedVCEdgePanGestureRecognizer"},
                     {"wendlow_pushBackPoppedVCEdgePanGestureRecognizer",
                      "setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:", "gestureRecognizerShouldBegin:",
                      "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:", "rightToLeftPanGesture:"},
                     {"_layoutTopViewController", "viewDidLoad", "popViewControllerAnimated:", "setViewControllers:",
                      "_finishInteractiveTransition:transitionContext:"})},
        {"UIView", classReport("UIView", {"wendlow_dismissPanGestureRecognizer"},
                               {"wendlow_dismissPanGestureRecognizer", "setWendlow_dismissPanGestureRecognizer:"}, {})},
        {"UIViewController",
         classReport("UIViewController", {"wendlow_poppedViewController"},
                     {"wendlow_poppedViewController", "setWendlow_poppedViewController:"}, {})}};
    json state{{"loaded", false}};
    if (void* handle = tweakHandle()) {
        state["loaded"] = true;
        // Reads the variable by its exported name as it stands now; a name the image does not
        // export becomes null, not false.
        auto flag = [&](const char* name) -> json {
            auto* p = static_cast<bool*>(dlsym(handle, name));
            return p ? json(*p) : json(nullptr);
        };
        for (const char* name : {"enabled", "backGestureOnWholePageEnabled", "restorePreviousVCEnabled",
                                 "hapticFeedbackEnabled", "springboardInjectionEnabled",
                                 "shouldRecognizeSimultaneousGestures"})
            state[name] = flag(name);
        auto* strength = static_cast<NSInteger*>(dlsym(handle, "hapticFeedbackStrength"));
        state["hapticFeedbackStrength"] = strength ? json(*strength) : json(nullptr);
        auto* app = static_cast<id*>(dlsym(handle, "appName"));
        state["appName"] = app && *app ? json(ns::text(*app)) : json(nullptr);
        auto* prefs = static_cast<id*>(dlsym(handle, "preferences"));
        // Records only whether the tweak holds preferences, not what they contain.
        state["preferences"] = prefs && *prefs;
        dlclose(handle);  // balances the RTLD_NOLOAD open; the loader's own reference keeps it loaded
    }
    // The outcome of start-up, in the words of the gate. It is read from what
    // start-up left behind (what it installed, whether it set appName), not
    // from the options, which may have changed since.
    std::string outcome = "not loaded";
    if (state["loaded"] == true) {
        // For a class that was not found, operator[] adds the missing key as null, so the
        // comparison says "not installed" instead of throwing.
        const bool full = installed["UIView"]["properties"]["wendlow_dismissPanGestureRecognizer"] != nullptr;
        const bool haptic =
            installed["UINavigationController"]["replaced"]["_finishInteractiveTransition:transitionContext:"] == true;
        id bundleId = send<id>(send<id>(objc::cls("NSBundle"), "mainBundle"), "bundleIdentifier");
        // The order matters, as the first match wins. Without preferences nothing later is
        // considered. The UIView property marks a full install. An unset appName counts as
        // switched off only if the bundle has an identifier; a process without one falls through
        // to the haptic cases. For the home screen, a missing _finishInteractiveTransition:
        // replacement means it was not allowed, while for other apps it means haptics are off.
        if (state["preferences"] != true) outcome = "left alone";
        else if (full) outcome = "full";
        else if (state["appName"].is_null() && bundleId) outcome = "switched off";
        else if (state["appName"] == "com.apple.springboard" && !haptic) outcome = "home screen not allowed";
        else outcome = haptic ? "haptic only" : "haptic only (haptics off)";
    }
    return json{{"tweaks", tweaks}, {"installed", installed}, {"state", state}, {"outcome", outcome}};
}

// Extends startupReport's object, so an inspect answer holds everything the start-up report does.
// "stack" has just the titles of the active navigation controller, while "navigationControllers"
// has the details of each nested one.
json inspect(const AppHost& app) {
    json navs = json::array();
    id nav = app.rootNavigation.get();
    while (nav && uikit::isKindOf(nav, "UINavigationController")) {
        navs.push_back(describeNavigation(nav));
        id top = send<id>(nav, "topViewController");
        // Goes down while the top controller is itself a navigation controller, so the list runs
        // from the outermost to the innermost.
        nav = top && uikit::isKindOf(top, "UINavigationController") ? top : nil;
    }
    json views = json::array();
    describeViews(app.window.get(), 0, views);
    json stack = json::array();
    for (id vc : ns::items(send<id>(app.activeNavigation(), "viewControllers"))) stack.push_back(titleOf(vc));
    json out = startupReport();
    out["stack"] = stack;
    out["navigationControllers"] = navs;
    out["views"] = views;
    return out;
}

}  // namespace host
