/*
 * Turns the preference entries found on the device into rows of a Settings list, and answers the
 * driver's "settings." requests about them. startSettings must run first: it reads the entries and
 * builds the window and both navigation controllers, which the request handlers then use through
 * one shared state. A tapped row and the settings.open request meet in openEntry, which loads the
 * bundle, pushes its controller and remembers it as the pane. Later requests act on the visible
 * list or on that pane, reporting failures by throwing, and most lay the app out before they read
 * anything back.
 */
#include "SettingsHost.h"

#include <algorithm>

#include "AudioToolbox/FeedbackRecorder.h"
#include "Foundation/Foundation.h"
#include "Preferences/Driving.h"
#include "Preferences/PSListController.h"
#include "Screens.h"
#include "UIKit/UIKit.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIScrollView.h"
#include "objc/define.h"

namespace fs = std::filesystem;
using objc::send;
using nlohmann::json;

namespace host {

namespace {

struct Entry {
    std::string label;
    std::string bundle;  // bundle name in /var/jb/Library/PreferenceBundles
    std::string detail;  // controller class, when the entry names one
    std::string file;
    std::string icon;    // the entry's "icon": an image name inside its bundle
};

// Both are paths on the device. Only the directory walk needs the host's path, from
// device::hostPath; the property list reader and NSBundle are given device paths.
const char* kEntriesFolder = "/var/jb/Library/PreferenceLoader/Preferences";
const char* kBundlesFolder = "/var/jb/Library/PreferenceBundles";

// A bundle named "Sample" gives /var/jb/Library/PreferenceBundles/Sample.bundle. An empty name
// would give a path ending in "/.bundle", so callers check e.bundle first.
std::string bundlePathOf(const Entry& e) { return std::string(kBundlesFolder) + "/" + e.bundle + ".bundle"; }

std::vector<Entry> readEntries() {
    std::vector<Entry> out;
    auto folder = device::hostPath(kEntriesFolder);
    std::error_code ec;
    // With no folder there are simply no entries: the list then shows its built-in rows alone.
    if (!folder || !fs::is_directory(*folder, ec)) return out;
    std::vector<fs::path> files;
    for (auto& f : fs::directory_iterator(*folder, ec))
        if (f.path().extension() == ".plist") files.push_back(f.path());
    // Directory iteration has no fixed order. Sorting keeps the rows the same from run to run, and
    // settles which entry openEntry finds first when two share a name.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        // One pool per file, so the objects of each property list can go before the next is read.
        // What outlives the pass is copied into the strings of Entry.
        objc::AutoreleasePool pool;
        const std::string devicePath = std::string(kEntriesFolder) + "/" + f.filename().string();
        std::string problem;
        id plist = ns::readPropertyList(devicePath, &problem);
        id entry = plist && ns::isDictionary(plist) ? ns::get(plist, "entry") : nil;
        if (!entry || !ns::isDictionary(entry)) {
            // A malformed entry costs only its own row. The log gives the reader's error, or "no
            // entry dictionary" when the file was read without one.
            ns::systemLog("Settings: skipping the entry " + devicePath + ": " +
                          (problem.empty() ? std::string("no entry dictionary") : problem));
            continue;
        }
        // A missing key and a value that is not a string both read as empty, so the code below
        // tests only for empty strings.
        auto text = [&](const char* key) {
            id v = ns::get(entry, key);
            return v && ns::isString(v) ? ns::text(v) : std::string();
        };
        Entry e{text("label"), text("bundle"), text("detail"), devicePath, text("icon")};
        // An entry without a label takes its file's name: Sample.plist is listed as "Sample".
        // Every row thus has a text to show and a name to be opened by.
        if (e.label.empty()) e.label = f.stem().string();
        out.push_back(e);
    }
    return out;
}

// The state shared by the open handler and the requests. pane and paneEntry are set together by
// openEntry, and nothing here clears them: after settings.back, pane is still the last one opened,
// and is kept alive by this reference.
struct SettingsState {
    std::vector<Entry> entries;
    objc::Strong<> inner;  // the Settings navigation (inside the window's root navigation)
    objc::Strong<> pane;   // the open entry's controller
    std::string paneEntry;
};

// Built at first use, so its strong references don't depend on the order in which the program's
// static objects are constructed.
SettingsState& state() {
    static SettingsState s;
    return s;
}

// Opens an entry as tapping its row does; returns the pane controller (+0).
id openEntry(const std::string& name) {
    auto& s = state();
    // Matches the label or the bundle name, first match in file order. paneEntry later records the
    // label, whichever of the two was asked for.
    auto it = std::find_if(s.entries.begin(), s.entries.end(),
                           [&](const Entry& e) { return e.label == name || e.bundle == name; });
    if (it == s.entries.end()) throw std::runtime_error("Settings has no entry \"" + name + "\"");
    if (it->bundle.empty()) throw std::runtime_error("the entry \"" + name + "\" names no bundle");
    const std::string path = bundlePathOf(*it);
    // Everything that can be refused is checked from here to the controller's creation, before the
    // navigation is touched. A failed open therefore leaves the previous pane and the visible
    // screen as they were.
    id bundle = send<id>(objc::cls("NSBundle"), "bundleWithPath:", ns::string(path));
    if (!bundle) throw std::runtime_error("no settings bundle at " + path);
    if (!send<bool>(bundle, "load")) throw std::runtime_error("the bundle " + path + " could not be loaded");
    Class principal = send<Class>(bundle, "principalClass");
    // The entry's own class is a fallback, looked up only when the bundle names no principal
    // class. The lookup must follow the load, which is what brings in the bundle's classes.
    if (!principal && !it->detail.empty()) principal = objc_getClass(it->detail.c_str());
    if (!principal) throw std::runtime_error("the bundle " + path + " has no principal class");
    id controller = send<id>(send<id>(objc::asId(principal), "alloc"), "init");
    if (!controller) throw std::runtime_error(std::string(class_getName(principal)) + " gave no controller");
    // Back to the Settings list first, as a user would come from there.
    send<id>(s.inner.get(), "popToRootViewControllerAnimated:", false);
    send(s.inner.get(), "pushViewController:animated:", controller, true);
    // Takes over the +1 from alloc/init without another retain, and lets go of the previous pane.
    // The caller gets the controller at +0 because this reference holds it.
    s.pane = objc::adopt(controller);
    s.paneEntry = it->label;
    return controller;
}

id pane() {
    auto& s = state();
    if (!s.pane) throw std::runtime_error("no settings pane is open (use settings.open)");
    return s.pane.get();
}

// The list the user is looking at: the top of the Settings navigation when it is a list.
id visibleList() {
    id top = send<id>(state().inner.get(), OBJC_SEL("topViewController"));
    if (uikit::isKindOf(top, reinterpret_cast<Class>(OBJC_CLASS("PSListController")))) return top;
    // Anything else on top, such as a detail screen that is no list, falls back to the last opened
    // pane; with none opened yet, this throws.
    return pane();
}

// The row's name as the request holds it (it lives as long as the request).
const std::string& nameOf(const json& r) {
    // Tried in this order, passing over values that are not strings: {"key": 5, "label": "Size"}
    // names "Size".
    for (const char* k : {"key", "label", "row"})
        if (auto name = r.find(k); name != r.end() && name->is_string()) return name->get_ref<const std::string&>();
    throw std::runtime_error("name the row with \"key\" or \"label\"");
}

json rowsOf(id list) {
    // Filled in place: a braced list of pairs would copy every value twice.
    json out = json::array();
    for (auto& row : preferences::rows(list)) {
        json& r = out.emplace_back(json::object());
        // The strings are moved out, so row's text must not be read after this. r stays valid
        // because nothing is appended to the array while it is being filled.
        r["key"] = std::move(row.key);
        r["label"] = std::move(row.label);
        r["kind"] = std::move(row.kind);
        r["value"] = std::move(row.value);
        r["enabled"] = row.enabled;
        r["section"] = row.section;
        r["row"] = row.row;
        r["footer"] = std::move(row.footer);
    }
    return out;
}

// The rows after a change, which the command line shows. A driver that only
// times the change declines them ("rows": false): reading the whole list back
// and sending it is the driver's business, not the change's.
json rowsUnlessDeclined(const json& r) {
    const auto rows = r.find("rows");
    // Only a literal false declines. A missing "rows", a null or a 0 still gets the list.
    if (rows != r.end() && rows->is_boolean() && !rows->get<bool>()) return json::object();
    return json{{"rows", rowsOf(visibleList())}};
}

// The rectangle is in the coordinates of the view's superview, as [x, y, width, height]; no view
// gives null.
json frameOf(id view) {
    if (!view) return nullptr;
    CGRect f = send<CGRect>(view, "frame");
    return {f.origin.x, f.origin.y, f.size.width, f.size.height};
}

// Where a person sees the view: its rectangle on the screen, or null while it
// is in no window.
json screenFrameOf(id view) {
    if (!view || !uikit::windowOf(view)) return nullptr;
    // A nil target view converts to the window's coordinates. The window is created with the
    // screen's bounds, so these are screen positions too.
    CGRect f = send<CGRect>(view, "convertRect:toView:", send<CGRect>(view, "bounds"), static_cast<id>(nil));
    return {f.origin.x, f.origin.y, f.size.width, f.size.height};
}

}  // namespace

void startSettings(AppHost& app) {
    auto& s = state();
    s.entries = readEntries();
    json rows = json::array();
    // These rows have neither "push" nor "open", so they carry no screen or entry to go to.
    for (const char* builtIn : {"General", "Display & Brightness", "Sounds & Haptics"}) rows.push_back({{"label", builtIn}});
    // Each entry's row shows the entry's icon from its bundle, as the Settings app does.
    for (auto& e : s.entries) {
        // "open" carries the label, which the open handler below passes to openEntry as the name
        // to find.
        json row{{"label", e.label}, {"open", e.label}};
        if (!e.icon.empty() && !e.bundle.empty()) {
            row["icon"] = e.icon;
            row["iconBundle"] = bundlePathOf(e);
        }
        rows.push_back(row);
    }
    // Must come before newScreenController, which looks "settings" up in this description.
    setScreens(json{{"root", "settings"},
                    {"screens", {{"settings", {{"title", "Settings"}, {"kind", "list"}, {"rows", rows}}}}}});
    setOpenHandler([](const std::string& what, id) { openEntry(what); });

    app.window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
    id list = newScreenController("settings");
    s.inner = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", list));
    // The navigation controller retains its root, so the +1 from newScreenController is given back
    // here.
    objc_release(list);
    app.rootNavigation =
        objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", s.inner.get()));
    // The outer controller holds the Settings navigation; only the inner one shows a bar of its own.
    if (objc::respondsTo(app.rootNavigation.get(), "setNavigationBarHidden:"))
        send(app.rootNavigation.get(), "setNavigationBarHidden:", true);
    send(app.window.get(), "setRootViewController:", app.rootNavigation.get());
    send(app.window.get(), "makeKeyAndVisible");
    app.layout();
}

// The handlers keep a reference to app, so it must outlive the server; main declares it first for
// that order of destruction.
void addSettingsRequests(AppHost& app, ControlServer& server) {
    server.on("settings.entries", [](const json&) {
        json list = json::array();
        for (auto& e : state().entries) {
            json icon = nullptr;
            // An entry without a bundle, or whose image is not found, is still listed, with a null
            // icon.
            if (id image = e.bundle.empty() ? nil : bundleImage(bundlePathOf(e), e.icon)) {
                CGSize size = send<CGSize>(image, "size");
                icon = {{"name", e.icon},
                        {"file", objc::storage<UIImage>(image)->devicePath},
                        {"scale", send<double>(image, "scale")},
                        {"size", {size.width, size.height}}};
            }
            list.push_back({{"label", e.label}, {"bundle", e.bundle}, {"file", e.file}, {"icon", icon}});
        }
        return json{{"entries", list}};
    });
    server.on("settings.open", [&app](const json& r) {
        const std::string entry = r.value("entry", "Wendlow");
        id controller = openEntry(entry);
        app.layout();
        return json{{"opened", entry}, {"class", object_getClassName(controller)}, {"title", titleOf(controller)}};
    });
    server.on("settings.rows", [&app](const json& r) {
        app.layout();
        // "pane": true reads the opened pane even while a deeper list is on top of it.
        id list = r.value("pane", false) ? pane() : visibleList();
        return json{{"rows", rowsOf(list)}, {"title", titleOf(list)}};
    });
    server.on("settings.toggle", [&app](const json& r) {
        // Left empty when the request has no "value", which keeps "not given" apart from false.
        std::optional<bool> value;
        if (r.contains("value")) {
            if (!r["value"].is_boolean()) throw std::runtime_error("\"value\" must be true or false");
            value = r["value"].get<bool>();
        }
        std::string error;
        const std::string& name = nameOf(r);
        if (!preferences::toggleRow(visibleList(), name, value, &error)) throw std::runtime_error(error);
        app.layout();
        return rowsUnlessDeclined(r);
    });
    server.on("settings.choose", [&app](const json& r) {
        const auto value = r.find("value");
        if (value == r.end()) throw std::runtime_error("settings.choose needs \"value\"");
        const json& v = *value;
        const std::string& name = nameOf(r);
        std::string error;
        bool ok = false;
        // The JSON type picks the control. "Large" chooses a segment by that text, 2 is passed on
        // as the segment "2", and 0.5 sets a slider. Integers must be tested before is_number,
        // which accepts them too, so a whole slider value has to be sent as 2.0.
        if (v.is_string()) ok = preferences::chooseSegment(visibleList(), name, v.get_ref<const std::string&>(), &error);
        else if (v.is_number_integer()) ok = preferences::chooseSegment(visibleList(), name, std::to_string(v.get<long>()), &error);
        else if (v.is_number()) ok = preferences::setSliderValue(visibleList(), name, v.get<double>(), &error);
        else throw std::runtime_error("\"value\" must be a segment title, a value or a number");
        if (!ok) throw std::runtime_error(error);
        app.layout();
        return rowsUnlessDeclined(r);
    });
    server.on("settings.scroll", [&app](const json& r) {
        if (!r.contains("y") || !r["y"].is_number()) throw std::runtime_error("settings.scroll needs \"y\"");
        id table = send<id>(visibleList(), "table");
        if (!table) throw std::runtime_error("the list has no table");
        CGPoint offset = send<CGPoint>(table, "contentOffset");
        // scrollBy takes a distance while the request gives a position: y 300 from an offset of
        // 120 scrolls by 180. The offset is read again after layout, so the answer tells where the
        // table ended up.
        uikit::scrollBy(table, r["y"].get<double>() - offset.y);
        app.layout();
        CGPoint now = send<CGPoint>(table, "contentOffset");
        return json{{"offset", {now.x, now.y}}};
    });
    server.on("settings.open-row", [&app](const json& r) {
        std::string error;
        id opened = preferences::tapRow(visibleList(), nameOf(r), &error);
        // Nil with an empty error is no failure: the tap opened no controller, and the answer then
        // has only the title.
        if (!opened && !error.empty()) throw std::runtime_error(error);
        app.layout();
        json answer{{"title", titleOf(send<id>(state().inner.get(), "topViewController"))}};
        if (opened) answer["class"] = object_getClassName(opened);
        if (opened && uikit::isKindOf(opened, "PSListController")) answer["rows"] = rowsOf(opened);
        return answer;
    });
    server.on("settings.back", [&app](const json&) {
        send<id>(state().inner.get(), "popViewControllerAnimated:", true);
        app.layout();
        return json{{"title", titleOf(send<id>(state().inner.get(), "topViewController"))}};
    });
    server.on("settings.respring", [&app](const json&) {
        id item = send<id>(send<id>(pane(), "navigationItem"), "rightBarButtonItem");
        // A missing button is an ordinary answer with "ok" false, not an exception; having no pane
        // open still throws, in pane().
        if (!item) return json{{"ok", false}, {"error", "the Respring button is not shown"}};
        bool sent = uikit::tapBarButtonItem(item);
        return json{{"tapped", ns::text(send<id>(item, "title"))}, {"sent", sent}};
    });
    server.on("settings.state", [&app](const json&) {
        // Laid out first, so that the frames and offsets below belong to the current state.
        app.layout();
        id controller = pane();
        id item = send<id>(send<id>(controller, "navigationItem"), "rightBarButtonItem");
        json out{{"entry", state().paneEntry},
                 {"class", object_getClassName(controller)},
                 {"respringButtonShown", item != nil},
                 {"respringButtonTitle", item ? json(ns::text(send<id>(item, "title"))) : json(nullptr)}};
        id titleView = send<id>(send<id>(controller, "navigationItem"), "titleView");
        out["titleView"] = titleView ? json(object_getClassName(titleView)) : json(nullptr);
        // The pane's own views, by the names it gives them.
        for (const char* getter : {"iconView", "headerView", "headerImageView"}) {
            // A pane need not have these getters; asking first turns a missing one into null
            // instead of an unknown message. "frame" is relative to the superview, while
            // "screenFrame" also reflects scrolling of the views around it.
            id view = objc::respondsTo(controller, getter) ? send<id>(controller, getter) : nil;
            out[getter] = view ? json{{"frame", frameOf(view)}, {"screenFrame", screenFrameOf(view)},
                                      {"alpha", send<double>(view, "alpha")}, {"hidden", send<bool>(view, "isHidden")}}
                               : json(nullptr);
        }
        if (titleView) {
            out["titleViewScreenFrame"] = screenFrameOf(titleView);
            // The title label and the icon share the title view; report the label's alpha too.
            for (auto& sub : objc::storage<UIView>(titleView)->subviews)
                if (uikit::isKindOf(reinterpret_cast<id>(sub.get()), "UILabel"))
                    out["titleLabelAlpha"] = send<double>(reinterpret_cast<id>(sub.get()), "alpha");
        }
        id table = send<id>(controller, "table");
        if (table) {
            CGPoint offset = send<CGPoint>(table, "contentOffset");
            out["tableOffset"] = {offset.x, offset.y};
        }
        return out;
    });
}

}  // namespace host
