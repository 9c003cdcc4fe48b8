// Scripted cases run inside the host after start-up: real touches through the
// touch driver for the gestures, and direct messages with stand-in
// recognizers where a table needs exact velocities or states.
#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AudioToolbox/FeedbackRecorder.h"
#include "Foundation/Foundation.h"
#include "Host.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"
#include "substrate/substrate.h"

using nlohmann::json;
using objc::send;

namespace host {

namespace {

// ---------------------------------------------------------------------------
// Screens

id newController(const char* title) {
    // The caller owns the result: the call sites here wrap it in objc::adopt, which takes over
    // this share instead of adding one.
    id controller = send<id>(objc::alloc("UIViewController"), "init");
    send(controller, "setTitle:", ns::string(title));
    return controller;  // +1
}

// The strong references keep a popped controller alive, so a case can still compare it by pointer
// after the pop. second stays null when showStack is given false.
struct Screens {
    objc::Strong<> window, navigation, first, second;
};

// A window showing a navigation controller with [A] or [A, B], laid out.
Screens showStack(bool pushed) {
    Screens s;
    s.window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
    s.first = objc::adopt(newController("A"));
    s.navigation = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:",
                                        s.first.get()));
    send(s.window, "setRootViewController:", s.navigation.get());
    send(s.window, "makeKeyAndVisible");
    send(s.window, "layoutIfNeeded");
    if (pushed) {
        s.second = objc::adopt(newController("B"));
        // Pushed without animation, so the stack already holds [A, B] when showStack returns. The
        // layout that follows then runs with B on top.
        send(s.navigation, "pushViewController:animated:", s.second.get(), false);
        send(s.window, "layoutIfNeeded");
    }
    return s;
}

id top(const Screens& s) { return send<id>(s.navigation, "topViewController"); }
NSUInteger depth(const Screens& s) { return send<NSUInteger>(send<id>(s.navigation, "viewControllers"), "count"); }
id dismissRecognizer(id controller) {
    // Asking a view controller for its view loads it, so this cannot tell whether the view was
    // loaded before; layoutTable asks isViewLoaded for that.
    return send<id>(send<id>(controller, "view"), "wendlow_dismissPanGestureRecognizer");
}

// Lists the feedback recorded since the last feedback::clear(), in order, so a case clears right
// before the gesture it measures. A kind other than Impact is reported as a sound.
json haptics() {
    json list = json::array();
    for (const auto& entry : feedback::recorded()) {
        list.push_back({{"kind", entry.kind == feedback::Kind::Impact ? "impact" : "sound"}, {"value", entry.value}});
    }
    return list;
}

// 1 is the value that prepare() sets for options.rightToLeft.
bool rightToLeft() { return uikit::layoutDirection() == 1; }

// x positions that mirror in a right-to-left layout.
double mirrored(double x) { return rightToLeft() ? uikit::kScreenWidth - x : x; }

// The finger covers 200 points sideways in 0.25 s, about 800 points per second, and drops 10 on
// the way. A case with several drags passes rising start times, such as 10 and 30 in restore, so
// that its touches stay in time order.
void backSwipeFromMiddle(const Screens& s, double startTime) {
    // A finger reports about every 8 points at this speed.
    uikit::drag(s.window, {mirrored(120), 400}, {mirrored(320), 410}, 0.25, 25, startTime);
}

// ---------------------------------------------------------------------------
// The tweak's own store, for cases that change an option while running.

id tweakPreferences() {
    // The symbol names a variable, so dlsym gives the address of an id and not the id itself. It
    // is read again on each call; a missing symbol gives nil.
    id* preferences = static_cast<id*>(dlsym(tweakModule(), "preferences"));
    return preferences ? *preferences : nil;
}

void setOption(const char* key, id value) {
    // The option stays changed after the call, so the order of steps within a case matters:
    // layoutTable has to switch its option on again itself.
    send(tweakPreferences(), "setObject:forKey:", value, ns::string(key));
}

// ---------------------------------------------------------------------------
// Stand-ins for a recognizer: exact velocity, view and state.

struct StandIn : NSObject {
    CGPoint velocity{};
    NSInteger state = 0;
    id view = nil;  // not owned
};

// The view argument is ignored: the same velocity comes back whichever view's coordinates are
// asked for.
CGPoint standInVelocity(StandIn* self, SEL, id) { return self->velocity; }
id standInView(StandIn* self, SEL) { return self->view; }
NSInteger standInState(StandIn* self, SEL) { return self->state; }

Class standInClass() {
    static Class cls = objc::ClassBuilder<StandIn>("HostStandInRecognizer", "NSObject")
                           .method("velocityInView:", standInVelocity)
                           .method("view", standInView)
                           .method("state", standInState)
                           .registerClass();
    return cls;
}

objc::Strong<> makeStandIn() { return objc::adopt(send<id>(objc::asId(standInClass()), "new")); }

// ---------------------------------------------------------------------------
// Watches kept in place before the tweak loads.

struct FinishCall {
    // One call that reached the implementation below the tweak. tapsBefore is the number of
    // feedback entries at that moment, so it shows whether the haptics came before or after the
    // call was passed on.
    double percent;
    std::size_t tapsBefore;
};
std::vector<FinishCall> finishCalls;
// Counts the calls of _feedbackSupportLevel; hapticTable sets it to zero for each row.
int supportLevelQueries = 0;
// Filled in by prepare() when it installs countSupportLevel, and still null in the other cases,
// where that function is not installed.
IMP originalSupportLevel = nullptr;

// Stands in for the real method and does not call it, so no transition has to be under way and the
// context may be a plain object.
void recordFinish(id, SEL, double percent, id) { finishCalls.push_back({percent, feedback::recorded().size()}); }
NSInteger countSupportLevel(id self, SEL cmd) {
    ++supportLevelQueries;
    // Passing the call on keeps the answer real: the level chosen by setFeedbackSupportLevel still
    // reaches the caller.
    return objc::callImp<NSInteger>(originalSupportLevel, self, cmd);
}

// ---------------------------------------------------------------------------
// Cases

json backSwipe() {
    // Looks at how the dismiss pan is wired while B is still on screen, then makes the swipe and
    // looks at the stack, the record and the feedback.
    Screens s = showStack(true);
    json out;
    id recognizer = dismissRecognizer(s.second);
    out["attached"] = recognizer != nil;
    out["inViewRecognizers"] = recognizer &&
        send<bool>(send<id>(send<id>(s.second, "view"), "gestureRecognizers"), "containsObject:", recognizer);
    out["delegateIsNavigation"] = recognizer && send<id>(recognizer, "delegate") == s.navigation.get();
    out["targetIsInteraction"] = false;
    if (recognizer) {
        auto* storage = objc::storage<UIGestureRecognizer>(recognizer);
        // The size is tested first, so the element is read only if it exists, and a second target
        // would also make the result false.
        out["targetIsInteraction"] = storage->targets.size() == 1 &&
            storage->targets[0].target == send<id>(s.navigation, "_cachedInteractionController") &&
            storage->targets[0].action == sel_registerName("handleNavigationTransition:");
    }
    out["rootAttached"] = dismissRecognizer(s.first) != nil;
    // Counted before and after one more layout: equal numbers mean that laying out again did not
    // attach another recognizer.
    out["recognizersOnPushedView"] = send<NSUInteger>(send<id>(send<id>(s.second, "view"), "gestureRecognizers"), "count");
    send(s.navigation, "_layoutTopViewController");
    out["recognizersAfterRelayout"] = send<NSUInteger>(send<id>(send<id>(s.second, "view"), "gestureRecognizers"), "count");

    feedback::clear();
    backSwipeFromMiddle(s, 10);
    out["popped"] = top(s) == s.first.get() && depth(s) == 1;
    // The popped controller is recorded on the one that was below it, so A is asked and should
    // name B.
    out["recorded"] = send<id>(s.first, "wendlow_poppedViewController") == s.second.get();
    out["haptics"] = haptics();
    return out;
}

json verticalDrag() {
    Screens s = showStack(true);
    feedback::clear();
    // 500 points down against 10 sideways, so about 2000 against 40 points per second. The x
    // positions are not mirrored, so the small sideways drift is to the right in both layouts.
    uikit::drag(s.window, {187, 200}, {197, 700}, 0.25, 10, 10);
    return {{"popped", depth(s) == 1}, {"haptics", haptics()}};
}

json forwardDrag() {
    Screens s = showStack(true);
    feedback::clear();
    // The path of backSwipeFromMiddle with start and end x exchanged, at the same speed, so
    // direction is the main difference between the two cases.
    uikit::drag(s.window, {mirrored(320), 400}, {mirrored(120), 410}, 0.25, 10, 10);
    return {{"popped", depth(s) == 1}, {"haptics", haptics()}};
}

json restore() {
    Screens s = showStack(true);
    json out;
    id edge = send<id>(s.navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer");
    out["edgeRecognizer"] = edge != nil;
    // Without a recognizer the entry is null, which keeps it apart from a recognizer whose edges
    // value is 0.
    out["edges"] = edge ? json(send<NSUInteger>(edge, "edges")) : json(nullptr);
    out["edgeOnNavigationView"] = edge &&
        send<bool>(send<id>(send<id>(s.navigation, "view"), "gestureRecognizers"), "containsObject:", edge);
    feedback::clear();
    backSwipeFromMiddle(s, 10);
    out["popped"] = depth(s) == 1;
    // From the trailing edge inward.
    uikit::drag(s.window, {mirrored(uikit::kScreenWidth - 4), 400}, {mirrored(150), 405}, 0.25, 10, 20);
    // Comparing pointers shows that the very same controller came back and not a new one with the
    // same title.
    out["restored"] = depth(s) == 2 && top(s) == s.second.get();
    out["recordKept"] = send<id>(s.first, "wendlow_poppedViewController") == s.second.get();
    // Read before the second round, so the list covers one pop and one restore.
    out["haptics"] = haptics();
    // Once more: pop again and bring it back again.
    backSwipeFromMiddle(s, 30);
    uikit::drag(s.window, {mirrored(uikit::kScreenWidth - 4), 400}, {mirrored(150), 405}, 0.25, 10, 40);
    out["restoredAgain"] = depth(s) == 2 && top(s) == s.second.get();
    return out;
}

json rootScreen() {
    Screens s = showStack(false);
    // The root gets an explicit layout as well, so a missing recognizer on it does not merely mean
    // that no layout took place.
    send(s.navigation, "_layoutTopViewController");
    feedback::clear();
    backSwipeFromMiddle(s, 10);
    return {{"rootAttached", dismissRecognizer(s.first) != nil}, {"depth", depth(s)}};
}

// The app's own pan on the pushed screen's content, next to the dismiss pan.
json simultaneous() {
    Screens s = showStack(true);
    // The content view fills the screen and lies above B's own view, so the drag lands on it. Its
    // pan and the dismiss pan on the view behind it then both get the touches.
    objc::Strong<> content = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", uikit::screenBounds()));
    send(send<id>(s.second, "view"), "addSubview:", content.get());
    objc::Strong<> appPan = objc::adopt(send<id>(objc::alloc("UIPanGestureRecognizer"), "initWithTarget:action:",
                                                 nil, static_cast<SEL>(nullptr)));
    send(content, "addGestureRecognizer:", appPan.get());
    backSwipeFromMiddle(s, 10);
    // The state is read after the finger has lifted. 1, 2 and 3 are began, changed and ended;
    // possible, cancelled and failed count as not recognized.
    NSInteger appState = send<NSInteger>(appPan, "state");
    return {{"popped", depth(s) == 1}, {"appRecognizerRecognized", appState == 3 || appState == 1 || appState == 2}};
}

json velocityTable() {
    // Calls the delegate methods directly, with no touches, so the velocity in each row is exact
    // and not the outcome of a drag.
    Screens s = showStack(true);
    id view = send<id>(s.second, "view");
    objc::Strong<> standIn = makeStandIn();
    objc::storage<StandIn>(standIn)->view = view;
    send(view, "setWendlow_dismissPanGestureRecognizer:", standIn.get());
    objc::Strong<> other = makeStandIn();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The names become the keys of both result objects. 80,80 is the tie between the axes, and 0,0
    // has no direction at all. Ordered comparisons with NaN are false, so the last two rows show
    // which way a condition falls then. The values are not mirrored: 120 points right in both
    // layouts.
    const std::pair<const char*, CGPoint> velocities[] = {
        {"120,80", {120, 80}}, {"-120,80", {-120, 80}}, {"80,80", {80, 80}},  {"80,-80", {80, -80}},
        {"0,0", {0, 0}},       {"0,50", {0, 50}},       {"120,-80", {120, -80}}, {"nan,0", {nan, 0}},
        {"-120,nan", {-120, nan}}};
    json shouldBegin = json::object(), simultaneous = json::object();
    for (const auto& [name, velocity] : velocities) {
        objc::storage<StandIn>(standIn)->velocity = velocity;
        shouldBegin[name] = send<bool>(s.navigation, "gestureRecognizerShouldBegin:", standIn.get());
        simultaneous[name] = send<bool>(s.navigation, "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:",
                                        standIn.get(), other.get());
    }
    // A recognizer the navigation controller is delegate of but that is not the dismiss pan.
    id edge = send<id>(s.navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer");
    // Given the same view and a plainly horizontal velocity, other differs from the dismiss pan by
    // identity, so its answers show what happens to a recognizer that is not the attached one.
    objc::storage<StandIn>(other)->view = view;
    objc::storage<StandIn>(other)->velocity = {120, 0};
    return {{"shouldBegin", shouldBegin},
            {"simultaneous", simultaneous},
            {"edgeShouldBegin", send<bool>(s.navigation, "gestureRecognizerShouldBegin:", edge)},
            {"edgeSimultaneous", send<bool>(s.navigation,
                                            "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:",
                                            edge, standIn.get())},
            {"strangerShouldBegin", send<bool>(s.navigation, "gestureRecognizerShouldBegin:", other.get())},
            {"strangerSimultaneous", send<bool>(s.navigation,
                                                "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:",
                                                other.get(), standIn.get())}};
}

json hapticTable() {
    // Yields 2 x 4 x 5 = 40 rows, with the strength changing fastest, then the level, then the
    // switch. It relies on prepare() having put recordFinish and countSupportLevel in place for
    // this case.
    Screens s = showStack(false);
    json out = json::array();
    objc::Strong<> context = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
    for (bool on : {true, false}) {
        setOption("hapticFeedbackEnabled", ns::number(on));
        for (long level : {0L, 1L, 2L, 3L}) {
            uikit::setFeedbackSupportLevel(level);
            for (std::int64_t strength : {0, 1, 2, 3, -1}) {
                setOption("hapticFeedbackStrength", ns::number(strength));
                // All three records start afresh for each row; otherwise the taps and calls of
                // earlier rows would be counted again.
                feedback::clear();
                finishCalls.clear();
                supportLevelQueries = 0;
                // Goes in through whatever now implements the method and reaches recordFinish if
                // it is passed on. 0.5 should come back unchanged as percent.
                send(s.navigation, "_finishInteractiveTransition:transitionContext:", 0.5, context.get());
                // null means that the earlier implementation was not reached. If it was, only its
                // first call is reported.
                json call = finishCalls.empty() ? json(nullptr)
                                                : json{{"percent", finishCalls[0].percent},
                                                       {"tapsBefore", finishCalls[0].tapsBefore}};
                out.push_back({{"enabled", on}, {"level", level}, {"strength", strength}, {"haptics", haptics()},
                               {"previousCall", call}, {"levelQueries", supportLevelQueries}});
            }
        }
    }
    uikit::resetFeedbackSupportLevel();
    return out;
}

json restoreTable() {
    json out;
    Screens s = showStack(true);
    objc::Strong<> standIn = makeStandIn();

    // Pops: the record lands on the controller below; the result is the previous implementation's.
    id popped = send<id>(s.navigation, "popViewControllerAnimated:", false);
    out["popReturned"] = popped == s.second.get();
    out["recorded"] = send<id>(s.first, "wendlow_poppedViewController") == s.second.get();
    // A is now the only controller, and UIKit does not pop the root. The entry after the next one
    // checks that this pop without effect leaves the record of B as it was.
    id none = send<id>(s.navigation, "popViewControllerAnimated:", false);
    out["popOfRootReturned"] = none == nil;
    out["rootRecord"] = send<id>(s.first, "wendlow_poppedViewController") == s.second.get();

    json states = json::object();
    // 0 to 5 are the UIGestureRecognizer states from possible to failed. The handler is called
    // directly with each, starting from a stack that holds A alone.
    for (NSInteger state : {0L, 1L, 2L, 3L, 4L, 5L}) {
        feedback::clear();
        objc::storage<StandIn>(standIn)->state = state;
        send(s.navigation, "rightToLeftPanGesture:", standIn.get());
        bool shown = depth(s) == 2;
        // The taps are counted before the pop below, so they belong to the handler call.
        states[std::to_string(state)] = {{"shown", shown}, {"taps", feedback::recorded().size()}};
        // Takes the stack back to one controller; without this the next state would start at depth
        // 2 and read as shown whatever the handler did.
        if (shown) send<id>(s.navigation, "popViewControllerAnimated:", false);
    }
    out["states"] = states;

    // Records that cannot be shown.
    objc::storage<StandIn>(standIn)->state = 1;
    json records = json::object();
    Screens bare = showStack(false);
    // Cleared once for the three records below, so their taps are running totals: if the first
    // call gave one tap, the second row would show at least 1.
    feedback::clear();
    send(bare.navigation, "rightToLeftPanGesture:", standIn.get());
    records["none"] = {{"depth", depth(bare)}, {"taps", feedback::recorded().size()}};
    objc::Strong<> emptyNavigation = objc::adopt(send<id>(objc::alloc("UINavigationController"), "init"));
    // The record is written straight through the property, because no ordinary pop would leave a
    // navigation controller there. UIKit does not allow pushing one navigation controller onto
    // another.
    send(bare.first, "setWendlow_poppedViewController:", emptyNavigation.get());
    send(bare.navigation, "rightToLeftPanGesture:", standIn.get());
    records["emptyNavigation"] = {{"depth", depth(bare)}, {"taps", feedback::recorded().size()}};
    objc::Strong<> inner = objc::adopt(newController("C"));
    // The same kind of record, but with a controller inside, to tell an empty navigation
    // controller from one that has something to show.
    objc::Strong<> fullNavigation = objc::adopt(send<id>(objc::alloc("UINavigationController"),
                                                         "initWithRootViewController:", inner.get()));
    send(bare.first, "setWendlow_poppedViewController:", fullNavigation.get());
    send(bare.navigation, "rightToLeftPanGesture:", standIn.get());
    records["navigationWithStack"] = {{"depth", depth(bare)}, {"taps", feedback::recorded().size()}};
    out["records"] = records;

    // Emptying a stack.
    Screens other = showStack(true);
    send(other.navigation, "setViewControllers:", ns::array(std::vector<id>{}));
    out["depthAfterEmptying"] = depth(other);
    // Filling the stack again after emptying it shows whether the navigation controller still
    // works from zero controllers.
    send(other.navigation, "setViewControllers:", ns::array({other.first.get()}));
    out["depthAfterOne"] = depth(other);

    // A record that the app has already put back into the stack itself
    // (setViewControllers: with it below the top) is not pushed a second time.
    {
        Screens again = showStack(true);
        // This pop writes the record of B on A. The next line then puts B below A, so the
        // controller on top carries a record of one that is already in the stack.
        send<id>(again.navigation, "popViewControllerAnimated:", false);
        send(again.navigation, "setViewControllers:", ns::array({again.second.get(), again.first.get()}));
        feedback::clear();
        send(again.navigation, "rightToLeftPanGesture:", standIn.get());
        // Depth 2 with B still at index 0 and A on top means that nothing was pushed or reordered.
        out["recordInStack"] = {{"depth", depth(again)},
                                {"taps", feedback::recorded().size()},
                                {"order", top(again) == again.first.get() &&
                                              send<id>(send<id>(again.navigation, "viewControllers"),
                                                       "objectAtIndex:", NSUInteger(0)) == again.second.get()},
                                {"recordKept",
                                 send<id>(again.first, "wendlow_poppedViewController") == again.second.get()}};
    }

    // An option change affects only navigation controllers whose views load afterwards.
    out["edgeRecognizer"] = send<id>(s.navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer") != nil;
    setOption("restorePreviousVCEnabled", ns::number(false));
    Screens later = showStack(true);
    out["edgeRecognizerWhenOff"] = send<id>(later.navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer") != nil;
    send<id>(later.navigation, "popViewControllerAnimated:", false);
    // Read separately from the recognizer, to show whether a pop is still recorded while the
    // option is off.
    out["recordedWhenOff"] = send<id>(later.first, "wendlow_poppedViewController") == later.second.get();
    return out;
}

// A pushed screen moved to another navigation controller: the pan made for the
// first is replaced by one for the second, and a back swipe pops the stack on
// screen, also once the first navigation controller is gone.
json movedScreen() {
    json out;
    Screens s = showStack(true);
    objc::Strong<> moved = s.second;
    id view = send<id>(moved, "view");
    id firstPan = dismissRecognizer(moved);
    NSUInteger recognizers = send<NSUInteger>(send<id>(view, "gestureRecognizers"), "count");
    out["firstPan"] = firstPan != nil && send<id>(firstPan, "delegate") == s.navigation.get();
    // Held so that the old pan outlives its removal. Otherwise a new pan could be given the same
    // address and pass for the old one, and the messages to firstPan below would go to a freed
    // object.
    objc::Strong<> keepFirstPan = objc::retain(firstPan);

    // B has to leave the first stack before it is pushed onto the second, as a view controller
    // belongs to one parent at a time.
    send(s.navigation, "setViewControllers:", ns::array({s.first.get()}));
    Screens other = showStack(false);
    send(other.navigation, "pushViewController:animated:", moved.get(), false);
    send(other.window, "layoutIfNeeded");
    id pan = dismissRecognizer(moved);
    out["replaced"] = pan != nil && pan != firstPan;
    out["delegateIsShowing"] = pan && send<id>(pan, "delegate") == other.navigation.get();
    // Checked from both sides: the view no longer lists the old pan, and the old pan no longer
    // names a view.
    out["oldRemoved"] = !send<bool>(send<id>(view, "gestureRecognizers"), "containsObject:", firstPan) &&
                        send<id>(firstPan, "view") == nil;
    out["sameCount"] = send<NSUInteger>(send<id>(view, "gestureRecognizers"), "count") == recognizers;
    keepFirstPan = nullptr;

    // The first navigation controller goes away; the swipe pops the second.
    s = Screens{};
    feedback::clear();
    backSwipeFromMiddle(other, 10);
    out["poppedShowing"] = depth(other) == 1 && top(other) == other.first.get();
    out["haptics"] = haptics();
    return out;
}

// A back swipe given up halfway: the pop is cancelled and the screen stays.
// The record written when the pop began stays too; it names the screen on
// top, which is in the stack, so no trailing-edge swipe can push it a second
// time. Once it is really popped, it comes back as after any completed pop.
json cancelledPop() {
    json out;
    Screens s = showStack(true);
    feedback::clear();
    // A short, slow drag: too little progress and speed, so the pop is cancelled.
    uikit::drag(s.window, {mirrored(120), 400}, {mirrored(170), 402}, 1.0, 10, 10);
    out["stayed"] = depth(s) == 2 && top(s) == s.second.get();
    out["recorded"] = send<id>(s.first, "wendlow_poppedViewController") == s.second.get();
    out["tapsAfterCancel"] = feedback::recorded().size();
    // The same edge swipe that brings B back in restore, made here while B is still on top, so
    // there is nothing for it to restore.
    uikit::drag(s.window, {mirrored(uikit::kScreenWidth - 4), 400}, {mirrored(150), 405}, 0.25, 10, 20);
    out["edgeSwipeWhileShown"] = {{"depth", depth(s)}, {"top", top(s) == s.second.get()},
                                  {"taps", feedback::recorded().size()}};
    backSwipeFromMiddle(s, 30);
    uikit::drag(s.window, {mirrored(uikit::kScreenWidth - 4), 400}, {mirrored(150), 405}, 0.25, 10, 40);
    out["restoredAfterPop"] = depth(s) == 2 && top(s) == s.second.get();
    // The feedback was cleared once at the start, so this list covers all four drags.
    out["haptics"] = haptics();
    return out;
}

// Attached properties on bare holders: storage, identity, ownership, independence.
json properties() {
    json out;
    objc::Strong<> navigation = objc::adopt(send<id>(objc::alloc("UINavigationController"), "init"));
    objc::Strong<> view = objc::adopt(send<id>(objc::alloc("UIView"), "initWithFrame:", uikit::screenBounds()));
    objc::Strong<> controller = objc::adopt(newController("C"));
    out["neverWritten"] = send<id>(navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer") == nil &&
                          send<id>(navigation, "wendlow_poppedViewController") == nil &&
                          send<id>(view, "wendlow_dismissPanGestureRecognizer") == nil &&
                          send<id>(controller, "wendlow_poppedViewController") == nil;

    objc::Strong<> first = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
    objc::Strong<> second = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
    auto count = [](id object) { return objc_retainCount(object); };
    // The counts below are compared with this number, so the test does not depend on what a new
    // object's count is. It serves for second too, which was created and is held in the same way.
    const auto base = count(first);
    send(view, "setWendlow_dismissPanGestureRecognizer:", first.get());
    out["storedIdentity"] = send<id>(view, "wendlow_dismissPanGestureRecognizer") == first.get();
    out["storeTakesShare"] = count(first) == base + 1;
    // Storing another object must release the old one and retain the new: first drops back to base
    // while second rises to base + 1.
    send(view, "setWendlow_dismissPanGestureRecognizer:", second.get());
    out["replaceGivesUpShare"] = count(first) == base && count(second) == base + 1;
    send(view, "setWendlow_dismissPanGestureRecognizer:", nil);
    out["nilRemoves"] = send<id>(view, "wendlow_dismissPanGestureRecognizer") == nil && count(second) == base;

    send(navigation, "setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:", first.get());
    send(navigation, "setWendlow_poppedViewController:", second.get());
    bool sideBySide = send<id>(navigation, "wendlow_pushBackPoppedVCEdgePanGestureRecognizer") == first.get() &&
                      send<id>(navigation, "wendlow_poppedViewController") == second.get();
    // Clears one property while the other is set, to show that two properties on the same holder
    // do not share a slot.
    send(navigation, "setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:", nil);
    out["independent"] = sideBySide && send<id>(navigation, "wendlow_poppedViewController") == second.get() &&
                         send<id>(send<id>(navigation, "view"), "wendlow_dismissPanGestureRecognizer") == nil;

    // A string is no view controller; getting it back shows that the setter does not check the
    // class.
    id text = ns::string("any object at all");
    send(controller, "setWendlow_poppedViewController:", text);
    out["anyClass"] = send<id>(controller, "wendlow_poppedViewController") == text;

    // The holder's end gives up its share: an object only it held goes with it.
    const auto liveBefore = objc_liveObjectCount();
    {
        // Locals go in reverse order: held gives up its share first, so the holder has the last
        // one, then the holder ends, then the pool drains. Only after that is the count of live
        // objects compared, so leftovers in the pool do not spoil it.
        objc::AutoreleasePool inner;
        objc::Strong<> holder = objc::adopt(newController("D"));
        objc::Strong<> held = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
        send(holder, "setWendlow_poppedViewController:", held.get());
    }
    out["holderEndReleases"] = objc_liveObjectCount() == liveBefore;
    return out;
}

// What the interaction controller of a navigation controller of this class is.
enum class Interaction { Absent, Unable, Real };
// Read on each call of testCachedInteractionController, so layoutTable can change the behaviour of
// one live navigation controller between layouts.
Interaction interactionMode = Interaction::Real;
// A plain NSObject, which does not implement handleNavigationTransition:.
objc::Strong<> unableInteraction;
Class testNavigationClass = nullptr;

id testCachedInteractionController(id self, SEL cmd) {
    switch (interactionMode) {
        case Interaction::Absent: return nil;
        case Interaction::Unable: return unableInteraction.get();
        // The class is passed so that the lookup starts at its superclass, UINavigationController,
        // and does not find this function again.
        case Interaction::Real: return objc::sendSuper<id>(self, testNavigationClass, cmd);
    }
    return nil;
}

// The preconditions of attaching the dismiss pan, each met late.
json layoutTable() {
    json out;
    // Off screen: the top view is not loaded and a layout does not load it.
    {
        objc::Strong<> root = objc::adopt(newController("A"));
        objc::Strong<> pushed = objc::adopt(newController("B"));
        objc::Strong<> navigation = objc::adopt(send<id>(objc::alloc("UINavigationController"),
                                                         "initWithRootViewController:", root.get()));
        send(navigation, "pushViewController:animated:", pushed.get(), false);
        send(navigation, "_layoutTopViewController");
        // isViewLoaded does not load the view itself, so asking does not change the answer.
        // Nothing here is put in a window.
        out["offScreenViewLoaded"] = send<bool>(pushed, "isViewLoaded");
    }
    // Switched off at the first layout, on at the second.
    {
        // Has to come before showStack, which already lays the pushed screen out.
        setOption("backGestureOnWholePageEnabled", ns::number(false));
        Screens s = showStack(true);
        out["attachedWhileOff"] = dismissRecognizer(s.second) != nil;
        setOption("backGestureOnWholePageEnabled", ns::number(true));
        send(s.navigation, "_layoutTopViewController");
        out["attachedOnceOn"] = dismissRecognizer(s.second) != nil;
    }
    // No interaction controller, then one that cannot drive the pop, then the real one.
    {
        // The class lives as long as the process, so it is built once and kept in the global that
        // the super call needs.
        if (!testNavigationClass) {
            testNavigationClass = objc::ClassBuilder<UINavigationController>("HostNavigationController",
                                                                             "UINavigationController")
                                      .method("_cachedInteractionController", testCachedInteractionController)
                                      .registerClass();
            unableInteraction = objc::adopt(send<id>(objc::cls("NSObject"), "new"));
        }
        objc::Strong<> window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        objc::Strong<> root = objc::adopt(newController("A"));
        objc::Strong<> pushed = objc::adopt(newController("B"));
        objc::Strong<> navigation = objc::adopt(send<id>(send<id>(objc::asId(testNavigationClass), "alloc"),
                                                         "initWithRootViewController:", root.get()));
        send(window, "setRootViewController:", navigation.get());
        send(window, "makeKeyAndVisible");
        json steps = json::array();
        for (Interaction mode : {Interaction::Absent, Interaction::Unable, Interaction::Real}) {
            interactionMode = mode;
            // Pushed in the first pass only, after the mode is set, so any layout that the push
            // causes already finds no interaction controller. The later passes repeat the layout
            // on the same screen.
            if (mode == Interaction::Absent) send(navigation, "pushViewController:animated:", pushed.get(), false);
            send(navigation, "_layoutTopViewController");
            id view = send<id>(pushed, "view");
            // The recognizer count stands beside the attached flag, so a recognizer added to the
            // view without being stored would show up too.
            steps.push_back({{"attached", send<id>(view, "wendlow_dismissPanGestureRecognizer") != nil},
                             {"recognizers", send<NSUInteger>(send<id>(view, "gestureRecognizers"), "count")}});
        }
        interactionMode = Interaction::Real;
        out["interaction"] = steps;
    }
    return out;
}

}  // namespace

void prepare(const Options& options) {
    if (options.rightToLeft) uikit::setLayoutDirection(1);
    // Limited to this case: the swipe cases need the real finishing method to complete their pops.
    if (options.caseName == "haptic-table") {
        Class navigation = objc_getClass("UINavigationController");
        // Put in place before the tweak loads, so a later replacement gets recordFinish as its
        // previous implementation. "v@:d@" is the type encoding of recordFinish: returns void,
        // takes self, the selector, a double and an object.
        class_replaceMethod(navigation, sel_registerName("_finishInteractiveTransition:transitionContext:"),
                            reinterpret_cast<IMP>(&recordFinish), "v@:d@");
        Class device = objc_getClass("UIDevice");
        // Hooked and not just replaced, because countSupportLevel needs the original to get its
        // answer.
        MSHookMessageEx(device, sel_registerName("_feedbackSupportLevel"), reinterpret_cast<IMP>(&countSupportLevel),
                        &originalSupportLevel);
    }
}

json runCase(const Options& options) {
    // Drains after the case has returned and its own references are gone. The result holds plain
    // JSON values and no object pointers, so it can outlive the pool.
    objc::AutoreleasePool pool;
    const std::string& name = options.caseName;
    if (name == "back-swipe") return backSwipe();
    if (name == "vertical-drag") return verticalDrag();
    if (name == "forward-drag") return forwardDrag();
    if (name == "restore") return restore();
    if (name == "root") return rootScreen();
    if (name == "simultaneous") return simultaneous();
    if (name == "velocity-table") return velocityTable();
    if (name == "haptic-table") return hapticTable();
    if (name == "restore-table") return restoreTable();
    if (name == "properties") return properties();
    if (name == "layout-table") return layoutTable();
    if (name == "moved-screen") return movedScreen();
    if (name == "cancelled-pop") return cancelledPop();
    // An unknown or empty name gives an error entry in the result and not an exception.
    return {{"error", "unknown case " + name}};
}

}  // namespace host
