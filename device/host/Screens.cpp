/*
 * Builds an app's screens from a JSON description held in one static object. setScreens stores it,
 * newScreenController makes a controller for one id, and viewDidLoad later looks that id up and
 * fills the view with rows, a scroll view or a label. Tapping a row either pushes another such
 * controller or hands a name to the open handler. registerScreenClasses has to run first, as the
 * controllers and rows are allocated by class name.
 */
#include "Screens.h"

#include <stdexcept>

#include "Foundation/Foundation.h"
#include "UIKit/UIKit.h"
#include "UIKit/UILabel.h"
#include "objc/define.h"

using objc::send;
using nlohmann::json;

// The host's screen controller: which screen of the description it shows.
struct WLDeviceScreenController : UIViewController {
    // Has to be set before the view loads, because viewDidLoad looks the screen up by it.
    std::string screenId;
};

// One row of a list screen, pushing its screen when tapped.
struct WLDeviceRowView : UIView {
    std::string pushes;
    // Wins over pushes when a row has both.
    std::string opens;
};

namespace host {

namespace {

json& description() {
    static json d = json::object();
    return d;
}

int ownPanBeganCount = 0;
std::function<void(const std::string&, id)>& openHandler() {
    static std::function<void(const std::string&, id)> handler;
    return handler;
}

constexpr double kRowHeight = 44;
constexpr double kHairline = 1.0 / 3;  // one pixel of a 3× screen

// The reference points into the stored description, so it must not be kept across setScreens.
// Throws if the id is missing or its entry is not an object.
const json& screenOf(const std::string& screenId) {
    auto& screens = description()["screens"];
    if (!screens.is_object() || !screens.contains(screenId) || !screens[screenId].is_object())
        throw std::runtime_error("the app has no screen \"" + screenId + "\"");
    return screens[screenId];
}

// The caller owns the label and releases it once a superview holds it.
id newLabel(const std::string& text, CGRect frame) {
    id label = send<id>(objc::alloc("UILabel"), "initWithFrame:", frame);
    send(label, "setText:", ns::string(text));
    return label;
}

// A row may show an icon from a bundle ("icon" names it, "iconBundle" is the
// bundle's device path), 29 points square at its leading side, as the
// Settings app shows the icons of its entries.
constexpr double kIconSide = 29;

}  // namespace

// Gives nil when either name is empty or the bundle cannot be found; addRows then lays the row out
// without an icon.
id bundleImage(const std::string& bundlePath, const std::string& name) {
    if (bundlePath.empty() || name.empty()) return nil;
    id bundle = send<id>(objc::cls("NSBundle"), "bundleWithPath:", ns::string(bundlePath));
    if (!bundle) return nil;
    return send<id>(objc::cls("UIImage"), "imageNamed:inBundle:compatibleWithTraitCollection:", ns::string(name),
                    bundle, static_cast<id>(nil));
}

namespace {

void addRows(id view, const json& rows) {
    double width = uikit::kScreenWidth;
    double y = 0;
    for (auto& row : rows) {
        // Skipped before y moves on, so a malformed entry leaves no gap in the list.
        if (!row.is_object()) continue;
        id rowView = send<id>(objc::alloc("WLDeviceRowView"), "initWithFrame:", CGRectMake(0, y, width, kRowHeight));
        objc::storage<WLDeviceRowView>(rowView)->pushes = row.value("push", "");
        objc::storage<WLDeviceRowView>(rowView)->opens = row.value("open", "");
        double textStart = 16;
        if (id icon = bundleImage(row.value("iconBundle", ""), row.value("icon", ""))) {
            // Centred in the row: (44 - 29) / 2 puts the icon 7.5 points from the top.
            id iconView = send<id>(objc::alloc("UIImageView"), "initWithFrame:",
                                   CGRectMake(16, (kRowHeight - kIconSide) / 2, kIconSide, kIconSide));
            send(iconView, "setImage:", icon);
            send(rowView, "addSubview:", iconView);
            objc_release(iconView);
            // With an icon the text starts at 16 + 29 + 15 = 60 points instead of 16; the label's
            // width shrinks to match and keeps 16 points free at the far end.
            textStart = 16 + kIconSide + 15;
        }
        id label = newLabel(row.value("label", ""), CGRectMake(textStart, 0, width - textStart - 16, kRowHeight));
        send(rowView, "addSubview:", label);
        objc_release(label);
        // A hairline under the row, inset at its leading side, as a list on the phone has.
        const bool rtl = uikit::layoutDirection() == 1;
        // The line is always width - 16 long. Left to right it starts at 16 and reaches the right
        // edge; right to left it starts at 0 and stops 16 short of it.
        id separator = send<id>(objc::alloc("UIView"), "initWithFrame:",
                                CGRectMake(rtl ? 0 : 16, kRowHeight - kHairline, width - 16, kHairline));
        send(separator, "setBackgroundColor:", uikit::rgbColor(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29));
        // Keeps the line from taking touches meant for the row.
        send(separator, "setUserInteractionEnabled:", false);
        send(rowView, "addSubview:", separator);
        objc_release(separator);
        send(view, "addSubview:", rowView);
        objc_release(rowView);
        y += kRowHeight;
    }
}

// Fills the view once it has loaded. A kind other than "list" or "scroll", or "scroll" where no
// UIScrollView class exists, ends up as a single label.
void screenViewDidLoad(WLDeviceScreenController* self, SEL cmd) {
    objc::sendSuper(reinterpret_cast<id>(self), objc_getClass("WLDeviceScreenController"), cmd);
    id view = send<id>(reinterpret_cast<id>(self), "view");
    send(view, "setBackgroundColor:", send<id>(objc::cls("UIColor"), "whiteColor"));
    const json& screen = screenOf(self->screenId);
    const std::string kind = screen.value("kind", "list");
    if (kind == "list") {
        addRows(view, screen.value("rows", json::array()));
    } else if (kind == "scroll" && objc_getClass("UIScrollView")) {
        CGRect frame = CGRectMake(0, 0, uikit::kScreenWidth, uikit::kScreenHeight - uikit::kNavigationBarHeight);
        id scroll = send<id>(objc::alloc("UIScrollView"), "initWithFrame:", frame);
        const double height = screen.value("contentHeight", 2000.0);
        send(scroll, "setContentSize:", CGSizeMake(uikit::kScreenWidth, height));
        // One label every 400 points, starting at the top: the default height of 2000 gives y = 0
        // to 1600, so "Paragraph 1" to "Paragraph 5".
        for (double y = 0; y < height; y += 400) {
            id label = newLabel("Paragraph " + std::to_string(int(y / 400) + 1), CGRectMake(16, y, 343, kRowHeight));
            send(scroll, "addSubview:", label);
            objc_release(label);
        }
        send(view, "addSubview:", scroll);
        objc_release(scroll);
    } else {
        // Shows the text, else the title, else an empty label.
        id label = newLabel(screen.value("text", screen.value("title", "")), CGRectMake(16, 16, 343, kRowHeight));
        send(view, "addSubview:", label);
        objc_release(label);
    }
    if (screen.value("horizontalPan", false)) {
        // The app's own swipe on this screen (swiping a bubble to see its time).
        id pan = send<id>(objc::alloc("UIPanGestureRecognizer"), "initWithTarget:action:",
                          reinterpret_cast<id>(self), objc::sel("handleOwnPan:"));
        send(view, "addGestureRecognizer:", pan);
        objc_release(pan);
    }
}

void handleOwnPan(WLDeviceScreenController*, SEL, id recognizer) {
    // Counts only the start of a pan, so one gesture adds one however many moves follow.
    if (send<NSInteger>(recognizer, "state") == uikit::GestureStateBegan) ++ownPanBeganCount;
}

// Acts on a tap: "open" goes to the handler, "push" to the navigation controller. A row with
// neither does nothing.
void rowHandleTap(WLDeviceRowView* self, SEL) {
    if (self->pushes.empty() && self->opens.empty()) return;
    // The controller whose view holds this row pushes, as a table's delegate would.
    UIView* v = self;
    while (v && !v->viewController) v = v->superview;
    // No view up the chain belongs to a controller, so there is nothing to push from.
    if (!v) return;
    id controller = reinterpret_cast<id>(v->viewController);
    if (!self->opens.empty()) {
        // Without a handler the tap is dropped; it does not fall back to pushing.
        if (openHandler()) openHandler()(self->opens, controller);
        return;
    }
    id nav = send<id>(controller, "navigationController");
    if (!nav) return;
    // Throws for an unknown screen id, before the navigation stack has been touched.
    id next = newScreenController(self->pushes);
    send(nav, "pushViewController:animated:", next, true);
    // Gives up the reference from newScreenController; the navigation controller keeps its own.
    objc_release(next);
}

}  // namespace

void registerScreenClasses() {
    objc::ClassBuilder<WLDeviceScreenController>("WLDeviceScreenController", "UIViewController")
        .method("viewDidLoad", screenViewDidLoad)
        .method("handleOwnPan:", handleOwnPan)
        .registerClass();
    objc::ClassBuilder<WLDeviceRowView>("WLDeviceRowView", "UIView").method("_handleTap", rowHandleTap).registerClass();
}

// Replaces the whole description; anything but an object becomes an empty one. Controllers whose
// views have not loaded yet will look their id up in the new description.
void setScreens(const json& d) { description() = d.is_object() ? d : json::object(); }

// Without a "root" it takes the first screen in key order, not file order, since the JSON object
// sorts its keys: of "home" and "about" it picks "about". With no screens it returns "".
std::string rootScreen() {
    std::string root = description().value("root", "");
    if (root.empty() && description().contains("screens") && description()["screens"].is_object() &&
        !description()["screens"].empty())
        root = description()["screens"].begin().key();
    return root;
}

// Tests only that the id is present; screenOf also requires its entry to be an object.
bool hasScreen(const std::string& screenId) {
    auto& screens = description()["screens"];
    return screens.is_object() && screens.contains(screenId);
}

// Returns a controller that the caller owns and must release. The id is checked here, so a bad one
// throws now and not when the view loads; a screen without a title uses its id.
id newScreenController(const std::string& screenId) {
    const json& screen = screenOf(screenId);
    id controller = send<id>(objc::alloc("WLDeviceScreenController"), "init");
    objc::storage<WLDeviceScreenController>(controller)->screenId = screenId;
    send(controller, "setTitle:", ns::string(screen.value("title", screenId)));
    return controller;
}

// A running total for the process, so a caller interested in one gesture compares the values
// before and after it.
int ownPanBegan() { return ownPanBeganCount; }

void setOpenHandler(std::function<void(const std::string&, id)> handler) { openHandler() = std::move(handler); }

}  // namespace host
