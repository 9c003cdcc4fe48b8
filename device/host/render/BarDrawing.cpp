// The navigation bar, and what the system draws over every app: the status
// bar and the home indicator; and the grey disc of a finger in pictures of a
// gesture, as the simulator's "show touches" draws it.
//
// The bar draws its own translucent background, reaching up behind the
// status bar when it sits right under it, and its hairline. When the bar
// hosts no views for its items, it draws them from the top item of its
// navigation controller, as the phone's bar does with its private labels: the
// title (a title view is drawn only from the view tree, where its frame
// says), the back button with the previous screen's title, and the bar
// button items' titles in the tint colour.
#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

namespace host::render {

namespace {

constexpr double kStatusBarHeight = 44;
constexpr double kBarMargin = 16;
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

void drawSignal(Canvas& canvas, double x, double bottom) {
    for (int i = 0; i < 4; ++i) {
        const double h = 4 + 2.4 * i;
        canvas.fillRoundedRect(x + i * 4.5, bottom - h, 3, h, 1, palette::kBlack);
    }
}

void drawWifi(Canvas& canvas, double cx, double bottom) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(palette::kBlack);
    const double from = -M_PI * 3 / 4, to = -M_PI / 4;
    cairo_move_to(cr, cx, bottom);
    cairo_arc(cr, cx, bottom, 3.6, from, to);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2.1);
    for (double radius : {7.2, 10.8}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, bottom, radius - 1.05, from, to);
        cairo_stroke(cr);
    }
}

void drawBattery(Canvas& canvas, double x, double cy) {
    canvas.strokeRoundedRect(x + 0.5, cy - 5.75, 22, 11.5, 3.3, 1, palette::kBlack.withAlpha(0.35));
    canvas.fillRoundedRect(x + 2.5, cy - 3.75, 18, 7.5, 1.6, palette::kBlack);
    canvas.fillRoundedRect(x + 23.5, cy - 2, 1.6, 4, 0.8, palette::kBlack.withAlpha(0.4));
}

}  // namespace

void drawNavigationBarBackground(Context& context, UINavigationBar* bar, CGSize size, double topInWindow) {
    // A bar right under the status bar reaches up behind it.
    const double reach = topInWindow > 0 && topInWindow <= kStatusBarHeight ? topInWindow : 0;
    context.canvas.fillRect(0, -reach, size.width, size.height + reach, colourOf(bar->backgroundColor, palette::kBarBackground));
    context.canvas.fillRect(0, size.height, size.width, context.canvas.hairline(), palette::kBarShadow);
}

void drawNavigationBarItems(Context& context, UINavigationBar* bar, CGSize size) {
    if (!bar->subviews.empty()) return;  // the bar hosts views for its items: the tree drew them
    UINavigationController* nav = navigationOf(bar);
    if (!nav || nav->children.empty()) return;
    UIViewController* top = nav->children.back().get();
    UINavigationItem* item = itemOf(top);

    double leading = 0, trailing = 0;
    if (item && item->leftBarButtonItem) {
        leading = kBarMargin + drawBarButton(context, bar, item->leftBarButtonItem, size, false);
    } else if (nav->children.size() > 1) {
        leading = drawBackButton(context, bar, titleOf(nav->children[nav->children.size() - 2].get()), size);
    }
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

void drawStatusBar(Context& context, double width) {
    Canvas& canvas = context.canvas;
    TextStyle time;
    time.size = 15;
    time.bold = true;
    time.align = Align::Centre;
    time.colour = palette::kBlack;
    canvas.text("9:41", 16, 12, 76, 24, time);
    const double cy = 24;
    drawBattery(canvas, width - 14 - 25, cy);
    drawWifi(canvas, width - 14 - 25 - 6 - 8, cy + 5.5);
    drawSignal(canvas, width - 14 - 25 - 6 - 16 - 6 - 16, cy + 5.5);
}

void drawHomeIndicator(Context& context, double width, double height) {
    context.canvas.fillRoundedRect((width - 134) / 2, height - 8 - 5, 134, 5, 2.5, palette::kBlack);
}

void drawTouch(Context& context, CGPoint point) {
    Canvas& canvas = context.canvas;
    canvas.fillCircle(point.x, point.y, 22, Colour{0, 0, 0, 0.18});
    canvas.fillCircle(point.x, point.y, 20, Colour{0.55, 0.55, 0.58, 0.55});
    cairo_t* cr = canvas.cr();
    canvas.setColour(Colour{1, 1, 1, 0.9});
    cairo_new_sub_path(cr);
    cairo_arc(cr, point.x, point.y, 20, 0, 2 * M_PI);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

}  // namespace host::render
