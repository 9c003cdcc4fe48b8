/*
 * Builds the objects the UIKit tests watch and keeps the log they write to. The makers register
 * the classes on first use and hand out instances, whose overrides append to one process-wide
 * event list before passing the call on to the superclass or the replaced method. Tests then
 * compare that list, and the list of transition percents, with what they expect. Both lists
 * outlive a test, so resetState() has to run before each one.
 */
#include "UIKitTestSupport.h"

#include <algorithm>

#include "AudioToolbox/FeedbackRecorder.h"
#include "substrate/substrate.h"

using objc::send;

namespace uikit_test {
namespace {

// Set once by defineClasses(). The overrides pass it to sendSuper as the class they belong to, so
// it must be set before an instance gets its first call.
Class gRecordingClass = nullptr;
Class gCountingNavClass = nullptr;
// Receives the implementation that popViewControllerAnimated: had before the hook; hookedPop()
// needs it to do the actual pop.
IMP gPreviousPop = nullptr;

// Makes entries such as "A viewDidLoad". The title is read at the time of the call, so tests give
// each controller its own title to tell them apart.
void log(id self, const char* selector) {
    std::string title = ns::text(send<id>(self, "title"));
    events().push_back(title + " " + selector);
}

void rvcLoadView(id self, SEL) {
    // Logged before the super call, here and in the overrides below, so that anything the
    // superclass sets off appears later in the list.
    log(self, "loadView");
    objc::sendSuper(self, gRecordingClass, "loadView");
}
void rvcViewDidLoad(id self, SEL) {
    log(self, "viewDidLoad");
    objc::sendSuper(self, gRecordingClass, "viewDidLoad");
}
void rvcWillAppear(id self, SEL, bool a) { log(self, "viewWillAppear:"); objc::sendSuper(self, gRecordingClass, "viewWillAppear:", a); }
void rvcDidAppear(id self, SEL, bool a) { log(self, "viewDidAppear:"); objc::sendSuper(self, gRecordingClass, "viewDidAppear:", a); }
void rvcWillDisappear(id self, SEL, bool a) { log(self, "viewWillDisappear:"); objc::sendSuper(self, gRecordingClass, "viewWillDisappear:", a); }
void rvcDidDisappear(id self, SEL, bool a) { log(self, "viewDidDisappear:"); objc::sendSuper(self, gRecordingClass, "viewDidDisappear:", a); }

void navLayout(id self, SEL) {
    events().push_back("nav _layoutTopViewController");
    objc::sendSuper(self, gCountingNavClass, "_layoutTopViewController");
}
void navFinish(id self, SEL, double percent, id context) {
    // A missing context gets an entry of its own, so a test that counts "nav finish" does not
    // count a call made without one.
    events().push_back(context ? "nav finish" : "nav finish without context");
    // Finish and cancel share this list, in call order; the matching entry in events() tells which
    // of the two a percent came from.
    transitionPercents().push_back(percent);
    objc::sendSuper(self, gCountingNavClass, "_finishInteractiveTransition:transitionContext:", percent, context);
}
void navCancel(id self, SEL, double percent, id context) {
    events().push_back(context ? "nav cancel" : "nav cancel without context");
    transitionPercents().push_back(percent);
    objc::sendSuper(self, gCountingNavClass, "_cancelInteractiveTransition:transitionContext:", percent, context);
}
id hookedPop(id self, SEL cmd, bool animated) {
    events().push_back("nav pop");
    // Passes on the selector and argument unchanged and returns the earlier implementation's
    // result, so callers still get the popped controller.
    return objc::callImp<id>(gPreviousPop, self, cmd, animated);
}

struct GestureTarget : NSObject {
    std::string name;
};
void targetHandle(GestureTarget* self, SEL, id recognizer) {
    // The number is the recognizer's state when the action arrives: 1 began, 2 changed, 3 ended. A
    // target named "pan" logs "pan state 1" as its pan begins.
    events().push_back(self->name + " state " + std::to_string(send<NSInteger>(recognizer, "state")));
}

struct GestureDelegate : NSObject {
    // Begins but does not share, which is also what a recognizer does with no delegate.
    // makeDelegate() overwrites both fields.
    bool shouldBegin = true;
    bool simultaneous = false;
};
bool delegateShouldBegin(GestureDelegate* self, SEL, id) { return self->shouldBegin; }
bool delegateSimultaneous(GestureDelegate* self, SEL, id, id) { return self->simultaneous; }

void defineClasses() {
    // Each maker calls this, yet a class name can be registered only once in a process. The first
    // class built serves as the mark that all of them are.
    if (gRecordingClass) return;
    gRecordingClass = objc::ClassBuilder<UIViewController>("RecordingViewController", "UIViewController")
                          .method("loadView", rvcLoadView)
                          .method("viewDidLoad", rvcViewDidLoad)
                          .method("viewWillAppear:", rvcWillAppear)
                          .method("viewDidAppear:", rvcDidAppear)
                          .method("viewWillDisappear:", rvcWillDisappear)
                          .method("viewDidDisappear:", rvcDidDisappear)
                          .registerClass();
    gCountingNavClass = objc::ClassBuilder<UINavigationController>("CountingNavigationController", "UINavigationController")
                            .method("_layoutTopViewController", navLayout)
                            .method("_finishInteractiveTransition:transitionContext:", navFinish)
                            .method("_cancelInteractiveTransition:transitionContext:", navCancel)
                            .registerClass();
    // Needs the registered class, so it comes after registerClass(). The class itself defines no
    // pop, so the saved implementation is the one it inherits from UINavigationController.
    MSHookMessageEx(gCountingNavClass, objc::sel("popViewControllerAnimated:"), reinterpret_cast<IMP>(hookedPop),
                    &gPreviousPop);
    objc::ClassBuilder<GestureTarget>("GestureTarget", "NSObject").method("handle:", targetHandle).registerClass();
    objc::ClassBuilder<GestureDelegate>("GestureDelegate", "NSObject")
        .method("gestureRecognizerShouldBegin:", delegateShouldBegin)
        .method("gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:", delegateSimultaneous)
        .registerClass();
    // Adds no methods, so it stands for a delegate that is set but does not answer the optional
    // questions.
    objc::ClassBuilder<NSObject>("SilentDelegate", "NSObject").registerClass();
}

}  // namespace

std::vector<std::string>& events() {
    // A function-local static is made on first use and shared by all callers. They get a
    // reference, so clear() and push_back() act on the one list.
    static std::vector<std::string> list;
    return list;
}
int countEvents(const std::string& entry) {
    return static_cast<int>(std::count(events().begin(), events().end(), entry));
}
std::vector<double>& transitionPercents() {
    static std::vector<double> list;
    return list;
}

id makeController(const char* title) {
    defineClasses();
    id vc = send<id>(objc::asId(gRecordingClass), "new");
    // The title must be set before the view is loaded, or the first log entries would lack the
    // name.
    send(vc, "setTitle:", ns::string(title));
    return vc;
}

id makeNavigation(id root) {
    defineClasses();
    return send<id>(send<id>(objc::asId(gCountingNavClass), "alloc"), "initWithRootViewController:", root);
}

id makeTarget(const char* name) {
    defineClasses();
    id target = send<id>(objc::cls("GestureTarget"), "new");
    // The cast holds because the class was registered with GestureTarget as its instance type.
    static_cast<GestureTarget*>(target)->name = name;
    return target;
}

id makeDelegate(bool shouldBegin, bool simultaneous) {
    defineClasses();
    id delegate = send<id>(objc::cls("GestureDelegate"), "new");
    static_cast<GestureDelegate*>(delegate)->shouldBegin = shouldBegin;
    static_cast<GestureDelegate*>(delegate)->simultaneous = simultaneous;
    return delegate;
}

id makeSilentDelegate() {
    defineClasses();
    return send<id>(objc::cls("SilentDelegate"), "new");
}

objc::Strong<> showInWindow(id root) {
    // adopt() takes over the reference that "new" returned. The caller's Strong then keeps the
    // window, so a dropped result would let it go.
    auto window = objc::adopt(send<id>(objc::cls("UIWindow"), "new"));
    send(window, "setRootViewController:", root);
    send(window, "makeKeyAndVisible");
    return window;
}

std::vector<id> stack(id nav) { return ns::items(send<id>(nav, "viewControllers")); }

// Leaves the registered classes alone, and the feedback support level too; a test that changes
// that level must put it back itself.
void resetState() {
    events().clear();
    transitionPercents().clear();
    feedback::clear();
    uikit::clearRecordedAnimations();
    uikit::setLayoutDirection(0);
}

}  // namespace uikit_test
