// The navigation bar, and the interactive pop as the phone shades it.
//
// The bar draws its own translucent background, reaching up behind the
// status bar when it sits right under it, and its hairline, and the back
// button with the previous screen's title in the tint colour, as the phone's
// bar does with views of its own. The title and the bar button items are the
// views the bar hosts, drawn with the tree where their frames say; a bar that
// hosts none has them drawn from the top item of its navigation controller.
//
// While a pop follows the finger, the screen below is dimmed a little and the
// leaving screen casts a soft shadow on it from its leading edge; both fade
// as the pop goes on. The phone draws them with views of its transition; here
// they are drawn from the navigation controller's state.
#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

namespace host::render {

namespace {

constexpr double kBarMargin = 16;
constexpr double kPopDimming = 0.1;   // black over the screen below, at the start of a pop
constexpr double kPopShadow = 0.18;   // at the leaving screen's edge
constexpr double kPopShadowWidth = 9;
constexpr double kBarTitleSize = 17;
// The back button's title gives way to "Back" beyond this many bytes, as the
// phone gives way when the title does not fit.
constexpr std::size_t kLongestBackTitle = 14;

UINavigationController* navigationOf(UINavigationBar* bar) {
    UIView* holder = bar->superview;
    if (!holder || !holder->viewController || !uikit::isKindOf(holder->viewController, "UINavigationController"))
        return nullptr;
    auto* nav = static_cast<UINavigationController*>(holder->viewController);
    return nav->navigationBar.get() == static_cast<id>(bar) ? nav : nullptr;
}

UINavigationItem* itemOf(UIViewController* controller) {
    if (!controller || !controller->navigationItem) return nullptr;
    return static_cast<UINavigationItem*>(static_cast<void*>(controller->navigationItem.get()));
}

std::string titleOf(UIViewController* controller) {
    UINavigationItem* item = itemOf(controller);
    if (item && item->title) return textOf(item->title);
    return textOf(controller ? controller->title.get() : nil);
}

std::string itemTitle(UIBarButtonItem* item) {
    if (item->title) return textOf(item->title);
    switch (item->systemItem) {
    case 0: return "Done";
    case 1: return "Cancel";
    case 2: return "Edit";
    case 3: return "Save";
    case 4: return "+";
    default: return {};
    }
}

// A bar button item's title at one side of the bar; answers the width it took.
double drawBarButton(Context& context, UINavigationBar* bar, id object, CGSize size, bool trailing) {
    if (!object || !uikit::isKindOf(object, "UIBarButtonItem")) return 0;
    auto* item = static_cast<UIBarButtonItem*>(static_cast<void*>(object));
    if (item->customView) return 0;  // a custom view shows only where the view tree puts it
    TextStyle style;
    style.size = kBarTitleSize;
    style.bold = item->style == 2;
    style.colour = item->enabled ? tintOf(bar) : palette::kDisabledText;
    const std::string title = itemTitle(item);
    const double width = std::min(context.canvas.measure(title, style).width, size.width / 3);
    const bool right = trailing != context.rightToLeft;
    style.align = right ? Align::Right : Align::Left;
    const double x = right ? size.width - kBarMargin - width : kBarMargin;
    context.canvas.text(title, x, 0, width + 1, size.height, style);
    return width;
}

double drawBackButton(Context& context, UINavigationBar* bar, const std::string& previous, CGSize size) {
    const bool rtl = context.rightToLeft;
    const Colour tint = tintOf(bar);
    const double cy = size.height / 2;
    const double tip = rtl ? size.width - 9 : 9;
    context.canvas.chevron(tip, cy, 10.5, 10.5, 3, !rtl, tint);
    TextStyle style;
    style.size = kBarTitleSize;
    style.colour = tint;
    const std::string title = previous.empty() || previous.size() > kLongestBackTitle ? "Back" : previous;
    const double width = std::min(context.canvas.measure(title, style).width, size.width / 3);
    style.align = rtl ? Align::Right : Align::Left;
    const double x = rtl ? size.width - 27 - width : 27;
    context.canvas.text(title, x, 0, width + 1, size.height, style);
    return 27 + width;
}

}  // namespace

bool drawPopShade(Context& context, UIView* container, UIView* subview) {
    if (!container->viewController || !uikit::isKindOf(container->viewController, "UINavigationController")) return false;
    auto* nav = static_cast<UINavigationController*>(container->viewController);
    if (!nav->interactiveTransition || !nav->poppingViewController ||
        nav->poppingViewController->view.get() != subview)
        return false;
    const double width = container->frame.size.width, height = container->frame.size.height;
    if (width <= 0) return false;
    const CGRect leaving = subview->frame;
    const double progress = std::clamp(std::fabs(leaving.origin.x) / width, 0.0, 1.0);
    context.canvas.fillRect(0, leaving.origin.y, width, leaving.size.height,
                            Colour{0, 0, 0, kPopDimming * (1 - progress)});
    // The shadow lies on the side the screen came from: left of it, or right in a right-to-left app.
    const double edge = context.rightToLeft ? leaving.origin.x + leaving.size.width : leaving.origin.x;
    const double outside = context.rightToLeft ? edge + kPopShadowWidth : edge - kPopShadowWidth;
    cairo_t* cr = context.cr();
    cairo_pattern_t* shadow = cairo_pattern_create_linear(edge, 0, outside, 0);
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, kPopShadow * (1 - progress));
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shadow);
    cairo_rectangle(cr, std::min(edge, outside), leaving.origin.y, kPopShadowWidth, std::min(height, leaving.size.height));
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);
    return true;
}

void drawNavigationBarBackground(Context& context, UINavigationBar* bar, CGSize size, double topInWindow) {
    // A bar right under the status bar reaches up behind it.
    const double reach = topInWindow > 0 && topInWindow <= kStatusBarHeight ? topInWindow : 0;
    context.canvas.fillRect(0, -reach, size.width, size.height + reach, colourOf(bar->backgroundColor, palette::kBarBackground));
    context.canvas.fillRect(0, size.height, size.width, context.canvas.hairline(), palette::kBarShadow);
}

void drawNavigationBarItems(Context& context, UINavigationBar* bar, CGSize size) {
    UINavigationController* nav = navigationOf(bar);
    if (!nav || nav->children.empty()) return;
    UIViewController* top = nav->children.back().get();
    UINavigationItem* item = itemOf(top);
    // A bar that hosts views for its items (the title, the bar button items)
    // has them drawn by the view tree; the back button it never has a view
    // for is drawn here in any case.
    const bool hosted = !bar->subviews.empty();

    double leading = 0, trailing = 0;
    if (item && item->leftBarButtonItem) {
        if (!hosted) leading = kBarMargin + drawBarButton(context, bar, item->leftBarButtonItem, size, false);
    } else if (nav->children.size() > 1) {
        leading = drawBackButton(context, bar, titleOf(nav->children[nav->children.size() - 2].get()), size);
    }
    if (hosted) return;
    if (item) trailing = kBarMargin + drawBarButton(context, bar, item->rightBarButtonItem, size, true);

    if (item && item->titleView) return;
    TextStyle style;
    style.size = kBarTitleSize;
    style.bold = true;
    style.align = Align::Centre;
    style.colour = palette::kBlack;
    // Centred on the bar, clear of the items at either side.
    const double side = std::max(leading, trailing) + 8;
    context.canvas.text(titleOf(top), side, 0, size.width - 2 * side, size.height, style);
}

}  // namespace host::render
