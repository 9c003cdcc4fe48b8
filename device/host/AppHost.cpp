/*
 * Drives the app's UIKit objects through Objective-C sends, so that a client of the control server
 * can look at the screen and act on it as a user would. Handlers share one path: check the
 * arguments, find the active navigation controller, act on it or on the window, run a layout pass,
 * then read titles, depth or offsets for the JSON reply. A bad argument is thrown, and
 * ControlServer::dispatch turns it into an error reply. startApp creates the window and root
 * navigation that the screen requests work on. Haptics and sounds are reported by noting how many
 * were recorded before an action and listing what came after.
 */
#include "AppHost.h"

#include <cmath>

#include "AudioToolbox/FeedbackRecorder.h"
#include "Foundation/Foundation.h"
#include "Inspect.h"
#include "Pictures.h"
#include "Screens.h"
#include "UIKit/UIKit.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "objc/define.h"

using objc::send;
using nlohmann::json;

namespace host {

namespace {

// Takes exactly two numbers, whole or fractional. The range is left to checkOnScreen; `what` is
// the request key to name in the error.
CGPoint pointFrom(const json& value, const char* what) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        throw std::runtime_error(std::string("\"") + what + "\" must be [x, y]");
    return CGPointMake(value[0].get<double>(), value[1].get<double>());
}

// A missing key and an explicit null both give the fallback. The fallback itself is not checked,
// so callers pass NAN for a required number and test the result with isnan.
double numberOr(const json& request, const char* key, double fallback) {
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" must be a number");
    double v = it->get<double>();
    // Every comparison with NaN is false, so a NaN let through here would pass range checks
    // written like the one in checkOnScreen.
    if (!std::isfinite(v)) throw std::runtime_error(std::string("\"") + key + "\" must be finite");
    return v;
}

// The borders count as on the screen: x equal to kScreenWidth passes, anything beyond it throws.
void checkOnScreen(CGPoint p) {
    if (p.x < 0 || p.y < 0 || p.x > uikit::kScreenWidth || p.y > uikit::kScreenHeight)
        throw std::runtime_error("the point (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                 ") is off the screen (375 x 812)");
}

// `before` is a count taken earlier and serves as the first index to report: with 3 noted and 5
// recorded now, entries 3 and 4 are listed. A count at or past the end gives an empty list.
json feedbackSince(std::size_t before) {
    // Made an array at once, so that no events reads as [] and not as null.
    json list = json::array();
    auto all = feedback::recorded();
    for (std::size_t i = before; i < all.size(); ++i) {
        const auto& e = all[i];
        if (e.kind == feedback::Kind::Impact)
            list.push_back({{"kind", "haptic"}, {"text", "impact " + feedback::impactStyleName(e.value) + " (style " +
                                                             std::to_string(e.value) + ")"},
                            {"style", e.value}});
        else
            list.push_back({{"kind", "sound"}, {"text", "system sound " + std::to_string(e.value)}, {"sound", e.value}});
    }
    return list;
}

// Lists nested navigation controllers from the outermost to the innermost. A nil root, or one that
// is not a navigation controller, gives an empty chain.
std::vector<id> navigationChain(id root) {
    std::vector<id> chain;
    id nav = root;
    while (nav && uikit::isKindOf(nav, "UINavigationController")) {
        chain.push_back(nav);
        id top = send<id>(nav, "topViewController");
        // `nav` is already in the chain here, so a navigation controller with an empty stack still
        // counts as the innermost one.
        if (!top || !uikit::isKindOf(top, "UINavigationController")) break;
        nav = top;
    }
    return chain;
}

}  // namespace

std::string titleOf(id controller) {
    if (!controller) return "";
    id title = send<id>(controller, "title");
    // The fallback is for a nil title; an empty title set on the controller is returned as it is.
    if (!title) title = send<id>(send<id>(controller, "navigationItem"), "title");
    return title ? ns::text(title) : "";
}

// Depth-first search for a UILabel whose text equals `label` exactly, case and spaces included.
// Visibility means the hidden flag alone, and a hidden view takes its whole subtree out of the
// search. The result is not retained for the caller.
id viewWithLabel(id root, const std::string& label) {
    if (!root) return nil;
    auto* view = objc::storage<UIView>(root);
    if (view->hidden) return nil;
    if (uikit::isKindOf(root, "UILabel")) {
        id text = send<id>(root, "text");
        if (text && ns::text(text) == label) return root;
    }
    // Later subviews are drawn over earlier ones, so going backwards finds the frontmost of
    // several equal labels.
    for (auto it = view->subviews.rbegin(); it != view->subviews.rend(); ++it)
        if (id found = viewWithLabel(reinterpret_cast<id>(it->get()), label)) return found;
    return nil;
}

// The visible labels under `root`, front first, as a tap by label could find them.
void collectLabels(id root, std::vector<std::string>& out) {
    if (!root) return;
    auto* view = objc::storage<UIView>(root);
    // The same cut as in viewWithLabel, so a label inside a hidden view is not offered as a
    // choice.
    if (view->hidden) return;
    if (uikit::isKindOf(root, "UILabel"))
        if (id text = send<id>(root, "text"); text && !ns::text(text).empty()) out.push_back(ns::text(text));
    for (auto it = view->subviews.rbegin(); it != view->subviews.rend(); ++it)
        collectLabels(reinterpret_cast<id>(it->get()), out);
}

// Without a root screen the app still gets a plain view controller, titled with the identity's
// name, so the navigation stack starts with one entry either way.
void AppHost::startApp() {
    window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
    std::string root = rootScreen();
    id first = root.empty() ? send<id>(objc::alloc("UIViewController"), "init") : newScreenController(root);
    if (root.empty()) send(first, "setTitle:", ns::string(identity.name));
    rootNavigation =
        objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", first));
    // The navigation controller holds `first` on its stack by now; this gives up the reference
    // from its creation. newScreenController hands over such a reference too, as "push" also
    // relies on.
    objc_release(first);
    send(window.get(), "setRootViewController:", rootNavigation.get());
    send(window.get(), "makeKeyAndVisible");
    // Gives the first request laid-out frames to work with.
    layout();
}

// Worked out anew on each call, since a push or pop can change which navigation controller is
// innermost. Gives nil when there is no root navigation.
id AppHost::activeNavigation() const {
    auto chain = navigationChain(rootNavigation.get());
    return chain.empty() ? nil : chain.back();
}

id AppHost::topViewController() const { return send<id>(activeNavigation(), "topViewController"); }

// The pass that ends a turn of the run loop: only views marked since the
// last one are laid out, so frames set outside a pass stand until then.
void AppHost::layout() const {
    // Does nothing until startApp has made the window.
    if (window) send(window.get(), OBJC_SEL("layoutIfNeeded"));
}

// The handlers keep `this`, so the AppHost must stay in place for as long as the server can
// dispatch to them. Registering a name again replaces its earlier handler.
void AppHost::addRequests(ControlServer& server) {
    server.on("screen", [this](const json&) {
        id nav = activeNavigation();
        json stack = json::array();
        // Holds the titles of the innermost navigation controller's stack; outer levels of a
        // nested chain are left out.
        for (id vc : ns::items(send<id>(nav, "viewControllers"))) stack.push_back(titleOf(vc));
        id top = topViewController();
        return json{{"title", titleOf(top)},
                    {"stack", stack},
                    {"top", top ? object_getClassName(top) : ""},
                    {"canGoBack", stack.size() > 1},
                    {"interactiveTransition", nav && objc::storage<UINavigationController>(nav)->interactiveTransition}};
    });

    // Takes a label or a point; when both are given the label wins. A label is looked up among the
    // bar buttons, then as the back button, then in the content.
    server.on("tap", [this](const json& r) {
        const std::size_t before = feedback::recorded().size();
        if (r.contains("label")) {
            if (!r["label"].is_string()) throw std::runtime_error("\"label\" must be a string");
            const std::string label = r["label"];
            id top = topViewController();
            // Bar buttons first: they sit above the screen's content.
            id item = send<id>(top, "navigationItem");
            // The right button is tried first, so it wins when both carry the same title.
            for (const char* slot : {"rightBarButtonItem", "leftBarButtonItem"}) {
                id button = send<id>(item, slot);
                if (button && ns::text(send<id>(button, "title")) == label) {
                    bool sent = uikit::tapBarButtonItem(button);
                    layout();
                    return json{{"tapped", label}, {"sent", sent}, {"events", feedbackSince(before)}};
                }
            }
            id nav = activeNavigation();
            id vcs = send<id>(nav, "viewControllers");
            // The back button is matched by this fixed word, whatever it shows, and pops directly
            // without a touch. Content labelled "Back" can therefore be reached by label just on
            // the bottom screen of a stack.
            if (label == "Back" && ns::count(vcs) > 1) {
                send<id>(nav, "popViewControllerAnimated:", true);
                layout();
                return json{{"tapped", label}, {"events", feedbackSince(before)}};
            }
            id view = viewWithLabel(send<id>(top, "view"), label);
            // The error lists what the search above would have accepted, bar buttons and "Back"
            // included, so the client can correct its label.
            if (!view) {
                std::vector<std::string> labels;
                for (const char* slot : {"leftBarButtonItem", "rightBarButtonItem"})
                    if (id button = send<id>(item, slot); button && !ns::text(send<id>(button, "title")).empty())
                        labels.push_back(ns::text(send<id>(button, "title")));
                if (ns::count(vcs) > 1) labels.push_back("Back");
                collectLabels(send<id>(top, "view"), labels);
                std::string choices;
                for (const auto& l : labels) choices += (choices.empty() ? "" : ", ") + ("\"" + l + "\"");
                throw std::runtime_error("nothing labelled \"" + label + "\" on the screen \"" + titleOf(top) + "\"" +
                                         (choices.empty() ? "; it shows no labels" : "; its labels: " + choices));
            }
            // The middle is taken in the view's own coordinates and converted to the window's, as
            // the tap needs. A 100 x 20 label with its corner at (16, 200) in the window is tapped
            // at (66, 210). The tap is given this point, not the label.
            CGRect b = uikit::bounds(view);
            CGPoint centre = uikit::convertPoint(view, CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nil);
            uikit::tap(window.get(), centre);
            layout();
            return json{{"tapped", label}, {"at", {centre.x, centre.y}}, {"events", feedbackSince(before)}};
        }
        // numberOr refuses non-finite input, so NaN here can only mean that the coordinate was
        // missing or null.
        CGPoint p = CGPointMake(numberOr(r, "x", NAN), numberOr(r, "y", NAN));
        if (std::isnan(p.x) || std::isnan(p.y)) throw std::runtime_error("tap needs {x, y} or {label}");
        checkOnScreen(p);
        uikit::tap(window.get(), p);
        layout();
        return json{{"tapped", {p.x, p.y}}, {"events", feedbackSince(before)}};
    });

    // With "frames", the same drag keeps a picture after every touch (Pictures.h).
    auto drag = [this](CGPoint from, CGPoint to, double duration, int steps, const json& frames) {
        checkOnScreen(from);
        checkOnScreen(to);
        if (duration <= 0 || duration > 60) throw std::runtime_error("\"duration\" must be in (0, 60] seconds");
        if (steps < 1 || steps > 1000) throw std::runtime_error("\"steps\" must be 1 to 1000");
        // Events, depth and title are noted before the first touch, since the drag may change all
        // three.
        const std::size_t before = feedback::recorded().size();
        const std::size_t depthBefore = ns::count(send<id>(activeNavigation(), "viewControllers"));
        const std::string titleBefore = titleOf(topViewController());
        json filmed;
        // Both branches perform the drag once; filmDrag also returns the pictures, and `filmed`
        // stays null without them.
        if (frames.is_null()) uikit::drag(window.get(), from, to, duration, steps);
        else filmed = filmDrag(*this, from, to, duration, steps, frames);
        layout();
        const std::size_t depthAfter = ns::count(send<id>(activeNavigation(), "viewControllers"));
        // Judged by stack depth alone: 2 to 1 is "popped", 1 to 2 is "pushed". A drag cancelled
        // halfway leaves the depth as it was and reads "stayed".
        std::string outcome = depthAfter < depthBefore ? "popped" : depthAfter > depthBefore ? "pushed" : "stayed";
        json answer{{"outcome", outcome},
                    {"from", titleBefore},
                    {"title", titleOf(topViewController())},
                    {"depth", depthAfter},
                    {"events", feedbackSince(before)}};
        if (!filmed.is_null()) answer["frames"] = filmed;
        return answer;
    };

    server.on("drag", [drag](const json& r) {
        if (!r.contains("from") || !r.contains("to")) throw std::runtime_error("drag needs \"from\" and \"to\"");
        // The cast drops the fraction: 12.7 steps become 12, and 0.5 becomes 0, which the drag
        // then refuses.
        return drag(pointFrom(r["from"], "from"), pointFrom(r["to"], "to"), numberOr(r, "duration", 0.25),
                    static_cast<int>(numberOr(r, "steps", 12)), r.value("frames", json()));
    });

    server.on("edge-swipe", [drag](const json& r) {
        if (!r.contains("edge") || !r["edge"].is_string()) throw std::runtime_error("edge-swipe needs \"edge\"");
        std::string edge = r["edge"];
        // Leading and trailing depend on the layout direction, left and right do not. From here on
        // `edge` is a physical side.
        const bool rtl = uikit::layoutDirection() == 1;
        if (edge == "leading") edge = rtl ? "right" : "left";
        else if (edge == "trailing") edge = rtl ? "left" : "right";
        if (edge != "left" && edge != "right")
            throw std::runtime_error("\"edge\" is one of leading, trailing, left, right");
        const double distance = numberOr(r, "distance", uikit::kScreenWidth * 0.8);
        // The swipe starts 2 points inside the edge, so this limit keeps its end on the screen. At
        // a width of 375 the longest is 373: from the left it runs from 2 to 375, from the right
        // from 373 to 0. The default of 300 ends at 302 or 73.
        if (distance <= 0 || distance > uikit::kScreenWidth - 2) throw std::runtime_error("\"distance\" is out of range");
        const double y = numberOr(r, "y", uikit::kScreenHeight / 2);
        CGPoint from = edge == "left" ? CGPointMake(2, y) : CGPointMake(uikit::kScreenWidth - 2, y);
        CGPoint to = CGPointMake(edge == "left" ? from.x + distance : from.x - distance, y);
        json answer = drag(from, to, numberOr(r, "duration", 0.25), static_cast<int>(numberOr(r, "steps", 12)),
                           r.value("frames", json()));
        // Reports the side actually used, which tells a client that sent "leading" how it was
        // resolved.
        answer["edge"] = edge;
        return answer;
    });

    server.on("push", [this](const json& r) {
        if (!r.contains("screen") || !r["screen"].is_string()) throw std::runtime_error("push needs \"screen\"");
        const std::string screen = r["screen"];
        // Checked before anything is built, so an unknown name leaves the stack untouched.
        if (!hasScreen(screen)) throw std::runtime_error("the app has no screen \"" + screen + "\"");
        id next = newScreenController(screen);
        send(activeNavigation(), "pushViewController:animated:", next, true);
        // Balances the reference from newScreenController; the stack keeps its own.
        objc_release(next);
        layout();
        return json{{"title", titleOf(topViewController())}};
    });

    // The reply has the same form whether or not a screen went away; the title shows where the
    // user is now.
    server.on("pop", [this](const json&) {
        const std::size_t before = feedback::recorded().size();
        send<id>(activeNavigation(), "popViewControllerAnimated:", true);
        layout();
        return json{{"title", titleOf(topViewController())}, {"events", feedbackSince(before)}};
    });

    server.on("scroll", [this](const json& r) {
        const double dy = numberOr(r, "dy", NAN);
        // Zero is a valid distance; a missing or null one is refused.
        if (std::isnan(dy)) throw std::runtime_error("scroll needs \"dy\"");
        id scroll = findScrollView(send<id>(topViewController(), "view"));
        if (!scroll) throw std::runtime_error("the screen \"" + titleOf(topViewController()) + "\" does not scroll");
        uikit::scrollBy(scroll, dy);
        // With "settle" false the view stays where scrollBy put it, so a client can look at the
        // offset before settling changes it.
        if (r.value("settle", true)) uikit::settleScrollView(scroll);
        layout();
        // Read last, so the reply holds the offset after settling and layout.
        CGPoint offset = send<CGPoint>(scroll, "contentOffset");
        return json{{"offset", {offset.x, offset.y}}};
    });

    // A client can follow the record by sending the last "count" as the next "after": after a
    // count of 7, it gets entries from index 7 on.
    server.on("events", [](const json& r) {
        const auto after = static_cast<std::size_t>(r.value("after", 0));
        return json{{"events", feedbackSince(after)}, {"count", feedback::recorded().size()}};
    });

    server.on("inspect", [this](const json&) { return inspect(*this); });

    // Writes a key of the settings domain through the preference store, again
    // and again: a process busy with store writes, for the store's tests.
    server.on("prefs.write", [](const json& r) {
        if (!r.contains("key") || !r["key"].is_string()) throw std::runtime_error("prefs.write needs \"key\"");
        const std::string domain = r.value("domain", "com.mavrello.wendlow");
        // The read-back below turns the domain into a file path, where a slash would lead into
        // another directory.
        if (domain.empty() || domain.front() == '.' || domain.find('/') != std::string::npos)
            throw std::runtime_error("not a domain name: \"" + domain + "\"");
        // Enough to keep the store busy, not enough to fill the disk or hold the app for minutes.
        constexpr std::int64_t kMaxCount = 1000000, kMaxSize = 64 * 1024;
        const std::int64_t count = r.value("count", std::int64_t{1});
        const std::int64_t size = r.value("size", std::int64_t{0});
        if (count < 1 || count > kMaxCount || size < 0 || size > kMaxSize)
            throw std::runtime_error("\"count\" is from 1 to " + std::to_string(kMaxCount) + " and \"size\" from 0 to " +
                                     std::to_string(kMaxSize));
        id store = send<id>(objc::alloc("HBPreferences"), "initWithIdentifier:", ns::string(domain));
        if (!store) throw std::runtime_error("no preference store");
        // Made before the loop opens its pools, so that draining them does not release the key.
        const id key = ns::string(r["key"].get<std::string>());
        std::string value;
        for (std::int64_t i = 0; i < count; ++i) {
            // One pool per write: up to a million temporary strings would otherwise pile up until
            // the request ends.
            objc::AutoreleasePool pool;
            // Each write differs from the one before, through its number and its filler letter.
            // With a size of 3, pass 27 writes "write 27 bbb", as 27 % 26 is 1. After the loop
            // `value` holds the last write, which the check below needs.
            value = "write " + std::to_string(i) + " ";
            value.append(static_cast<std::size_t>(size), static_cast<char>('a' + i % 26));
            send(store, "setObject:forKey:", ns::string(value), key);
        }
        objc_release(store);
        // The store does not say when the domain refused a write: the file does.
        objc::AutoreleasePool pool;
        id stored = ns::get(ns::readPropertyList(ns::PreferenceDomain::named(domain).devicePath()), r["key"].get<std::string>());
        // A missing key, a value of another type and an older string all count as a refused write.
        // Just the last write is compared, since each one replaces the one before.
        if (!ns::isString(stored) || ns::text(stored) != value)
            throw std::runtime_error("the domain " + domain + " did not take the write (see the system log)");
        return json{{"written", count}};
    });
}

}  // namespace host
