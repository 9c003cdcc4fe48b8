// The start-up gate: decides once per process whether it takes part, binds
// the options, prepares the exclusion list and installs the class
// extensions in their fixed order.
#include "Foundation/NSString.h"
#include "Tweak.h"
#include "objc/message.h"
#include "substrate/substrate.h"

using objc::send;

extern "C" {
// Stays nil in a process that fails the filter. Otherwise startUp creates it once and it lives as
// long as the process, because the option variables below are bound to it.
id preferences = nil;
bool enabled = false;
bool backGestureOnWholePageEnabled = false;
bool restorePreviousVCEnabled = false;
bool hapticFeedbackEnabled = false;
// Passed on as the impact style, so 0 to 2 is the usable range; playHapticFeedback checks the
// bounds before it makes a generator.
NSInteger hapticFeedbackStrength = 0;
bool springboardInjectionEnabled = false;
id appName = nil;
bool shouldRecognizeSimultaneousGestures = false;

// Each slot is filled when its method is hooked, and the replacement calls through it without a
// null test, so no replacement may be installed without its slot.
void (*previousLayoutTopViewController)(id, SEL) = nullptr;
void (*previousViewDidLoad)(id, SEL) = nullptr;
id (*previousPopViewControllerAnimated)(id, SEL, bool) = nullptr;
void (*previousSetViewControllers)(id, SEL, id) = nullptr;
void (*previousFinishInteractiveTransition)(id, SEL, double, id) = nullptr;
}

namespace wendlow {

bool isEqualToString(id string, id other) {
    return string && send<bool>(string, OBJC_SEL("isEqualToString:"), other);
}

namespace {

// The string must not be nil: a nil receiver yields a zeroed range, and location 0 counts as a
// match at the start. startUp rules out a nil launch path before it gets here.
bool contains(id string, id fragment) {
    NSRange range = send<NSRange>(string, OBJC_SEL("rangeOfString:"), fragment);
    return range.location != static_cast<NSUInteger>(NSNotFound);
}

// The launch path and executable name tests. Only string tests: a process
// that fails here has touched neither the store nor any file.
bool passesProcessFilter(id launchPath) {
    id executable = send<id>(launchPath, OBJC_SEL("lastPathComponent"));
    // Two tests are needed because neither folder name contains the other: in "/Applications/" an
    // "s" stands where "/Application/" has its closing slash.
    bool inApplicationFolder = contains(launchPath, OBJC_STR("/Application/"));
    if (!inApplicationFolder) inApplicationFolder = contains(launchPath, OBJC_STR("/Applications/"));
    // SpringBoard runs from outside both folders, so it is admitted by its executable name.
    bool isSpringBoard = isEqualToString(executable, OBJC_STR("SpringBoard"));
    // Lowercased first, so the fragment matches in any capitalisation and anywhere in the name.
    bool isFileProvider = contains(send<id>(executable, OBJC_SEL("lowercaseString")), OBJC_STR("fileprovider"));

    const id neverTakePart[] = {OBJC_STR("AdSheet"), OBJC_STR("CoreAuthUI"), OBJC_STR("InCallService"),
                                OBJC_STR("MessagesNotificationViewService"), OBJC_STR("PassbookUIService"),
                                OBJC_STR("Spotlight")};
    bool isExcludedProcess = false;
    for (id name : neverTakePart) {
        if (isEqualToString(executable, name)) {
            isExcludedProcess = true;
            break;
        }
    }
    // An extension sits inside its app's bundle, as in "/Applications/A.app/PlugIns/B.appex/B", so
    // the folder test alone would let it in.
    if (!isExcludedProcess) isExcludedProcess = contains(launchPath, OBJC_STR(".appex/"));

    return (inApplicationFolder || isSpringBoard) && !isFileProvider && !isExcludedProcess;
}

void hook(Class cls, const char* selector, void* replacement, void* previousSlot) {
    MSHookMessageEx(cls, sel_registerName(selector), reinterpret_cast<IMP>(replacement),
                    reinterpret_cast<IMP*>(previousSlot));
}

// Sharing F between replacement and slot makes a signature mismatch a compile error; the void*
// casts then select the overload above.
template <class F>
void hook(Class cls, const char* selector, F* replacement, F** previousSlot) {
    hook(cls, selector, reinterpret_cast<void*>(replacement), reinterpret_cast<void*>(previousSlot));
}

// class_addMethod leaves a method the class itself already defines untouched. The types string
// lists the return type, self, _cmd and the arguments: "B@:@" is a bool result with one object
// argument.
template <class F>
void add(Class cls, const char* selector, F* implementation, const char* types) {
    class_addMethod(cls, sel_registerName(selector), reinterpret_cast<IMP>(implementation), types);
}

// The back swipe and the restore: the properties they keep their state in,
// and the methods they add to and replace in the navigation controller.
void installGestures() {
    Class navigationController = objc_getClass("UINavigationController");
    installAttachedProperty(navigationController, AttachedProperty::PushBackEdgePanGestureRecognizer);
    hook(navigationController, "_layoutTopViewController", &layoutTopViewController,
         &previousLayoutTopViewController);
    // The navigation controller is made the delegate of both recognizers, the full-page pan and
    // the edge pan, so their questions arrive at these two methods.
    add(navigationController, "gestureRecognizerShouldBegin:", &gestureRecognizerShouldBegin, "B@:@");
    add(navigationController, "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:",
        &gestureRecognizerShouldRecognizeSimultaneously, "B@:@@");
    hook(navigationController, "viewDidLoad", &viewDidLoad, &previousViewDidLoad);
    hook(navigationController, "popViewControllerAnimated:", &popViewControllerAnimated,
         &previousPopViewControllerAnimated);
    // viewDidLoad names this selector as the edge recognizer's action, so the two spellings must
    // stay identical.
    add(navigationController, "rightToLeftPanGesture:", &rightToLeftPanGesture, "v@:@");
    hook(navigationController, "setViewControllers:", &setViewControllers, &previousSetViewControllers);

    Class view = objc_getClass("UIView");
    installAttachedProperty(view, AttachedProperty::DismissPanGestureRecognizer);

    Class viewController = objc_getClass("UIViewController");
    // Goes on every view controller, since a pop stores the popped screen on the one it uncovers.
    installAttachedProperty(viewController, AttachedProperty::PoppedViewController);
}

// The tap after a completed interactive pop.
void installHapticFeedback() {
    Class navigationController = objc_getClass("UINavigationController");
    hook(navigationController, "_finishInteractiveTransition:transitionContext:", &finishInteractiveTransition,
         &previousFinishInteractiveTransition);
}

void startUp() {
    id arguments = send<id>(send<id>(reinterpret_cast<id>(NSClassFromString(OBJC_STR("NSProcessInfo"))),
                                     OBJC_SEL("processInfo")),
                            OBJC_SEL("arguments"));
    // objectAtIndex: raises on an empty array, so the count is tested first.
    if (send<NSUInteger>(arguments, OBJC_SEL("count")) == 0) return;
    id launchPath = send<id>(arguments, OBJC_SEL("objectAtIndex:"), NSUInteger(0));
    if (!launchPath || !passesProcessFilter(launchPath)) return;

    preferences = send<id>(send<id>(OBJC_CLASS("HBPreferences"), OBJC_SEL("alloc")), OBJC_SEL("initWithIdentifier:"),
                           OBJC_STR("com.mavrello.wendlow"));
    // The store is given the addresses of these variables, which must therefore outlive it; as
    // globals they do.
    send(preferences, OBJC_SEL("registerBool:default:forKey:"), &enabled, true, OBJC_STR("enabled"));
    send(preferences, OBJC_SEL("registerBool:default:forKey:"), &backGestureOnWholePageEnabled, true,
         OBJC_STR("backGestureOnWholePageEnabled"));
    send(preferences, OBJC_SEL("registerBool:default:forKey:"), &restorePreviousVCEnabled, true,
         OBJC_STR("restorePreviousVCEnabled"));
    send(preferences, OBJC_SEL("registerBool:default:forKey:"), &hapticFeedbackEnabled, true,
         OBJC_STR("hapticFeedbackEnabled"));
    send(preferences, OBJC_SEL("registerInteger:default:forKey:"), &hapticFeedbackStrength, NSInteger(0),
         OBJC_STR("hapticFeedbackStrength"));
    send(preferences, OBJC_SEL("registerBool:default:forKey:"), &springboardInjectionEnabled, false,
         OBJC_STR("springboardInjectionEnabled"));

    // Needs the store created above and must run before the list is read below. It comes ahead of
    // the enabled test, so the list is prepared even while the tweak is switched off.
    prepareExclusionList();

    if (!enabled) return;

    // Retained because the hooks compare against it long after the initializer's pool has drained.
    appName = objc_retain(send<id>(send<id>(OBJC_CLASS("NSBundle"), OBJC_SEL("mainBundle")), OBJC_SEL("bundleIdentifier")));

    // SpringBoard passes the process filter but takes part only when its own option is on;
    // returning here skips the haptics as well.
    if (isEqualToString(appName, OBJC_STR("com.apple.springboard")) && !springboardInjectionEnabled) return;

    if (appName) {
        id blacklisted = send<id>(preferences, OBJC_SEL("objectForKey:"), OBJC_STR("blacklistedApps"));
        // Only a list can exclude: a value of any other kind, left there by hand or by an
        // older release, excludes nothing rather than stopping the process.
        bool excluded = blacklisted &&
                        send<bool>(blacklisted, OBJC_SEL("isKindOfClass:"), objc_getClass("NSArray")) &&
                        send<bool>(blacklisted, OBJC_SEL("containsObject:"), appName);
        if (!excluded) {
            if (isEqualToString(appName, OBJC_STR("com.apple.MobileSMS")) ||
                isEqualToString(appName, OBJC_STR("com.facebook.Messenger"))) {
                // Set before the hooks go in. In every other app the flag stays false and the
                // simultaneous-recognition answer is always no.
                shouldRecognizeSimultaneousGestures = true;
            }
            installGestures();
        }
    }

    // Outside the exclusion test, so an excluded app or a process without a bundle identifier
    // still gets the tap. The option is read once here: switching it on later does not install the
    // hook, while switching it off is honoured at each tap.
    if (hapticFeedbackEnabled) installHapticFeedback();
}

}  // namespace
}  // namespace wendlow

// The library's only initializer.
__attribute__((constructor)) static void initializeTweak() {
    // A constructor can run before the host has set up a pool of its own, so the autoreleased
    // objects of startUp are collected here.
    objc::AutoreleasePool pool;
    wendlow::startUp();
}
