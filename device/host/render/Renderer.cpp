// The tree walk, and the views every screen has: plain views with their
// background colours, labels and image views.
#include "Renderer.h"

#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "Foundation/NSString.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UIView.h"

namespace host::render {

namespace {

// The phone does not draw a view that is this transparent (nor hit-tests it).
constexpr double kInvisibleAlpha = 0.01;

bool is(const UIView* view, const char* className) { return uikit::isKindOf(const_cast<UIView*>(view), className); }

// Draws the text in the label's own coordinates. An empty text ends it before any style is worked
// out, and a negative number of lines counts as 0. Only a label set to exactly one line may
// shrink.
void drawLabel(Context& context, UILabel* label, CGSize size) {
    const std::string text = textOf(label->text);
    if (text.empty()) return;
    TextStyle style = styleOf(label->font, 17);
    style.colour = label->enabled ? colourOf(label->textColor, palette::kBlack) : palette::kDisabledText;
    style.align = alignmentOf(label->textAlignment, context.rightToLeft);
    style.lines = int(std::max<NSInteger>(0, label->numberOfLines));
    if (label->adjustsFontSizeToFitWidth && style.lines == 1) {
        // Shrinks the text down to the label's minimum scale, as the phone does, before it truncates.
        const double smallest = style.size * std::clamp(label->minimumScaleFactor, 0.0, 1.0);
        const double wide = context.canvas.measure(text, style).width;
        // Text 200 points wide at size 17 in a label 150 wide asks for 17 * 150 / 200 = 12.75.
        // With a minimum scale of 0.8 the floor is 13.6, so 13.6 is used and the text is still too
        // wide. A minimum scale of 0 sets no floor.
        if (wide > size.width && wide > 0) style.size = std::max(smallest, style.size * size.width / wide);
    }
    // A label's text never leaves its bounds.
    cairo_save(context.cr());
    cairo_rectangle(context.cr(), 0, 0, size.width, size.height);
    cairo_clip(context.cr());
    context.canvas.text(text, 0, 0, size.width, size.height, style);
    cairo_restore(context.cr());
}

// The first matching class decides who paints, and a plain view without a colour gets a fully
// transparent fill. Only the navigation bar needs its top in the window, because its background
// can begin above its own frame.
void drawBackground(Context& context, UIView* view, CGSize size, double topInWindow) {
    if (is(view, "UINavigationBar")) {
        drawNavigationBarBackground(context, static_cast<UINavigationBar*>(view), size, topInWindow);
    } else if (is(view, "UITableView")) {
        drawTableBackground(context, static_cast<UITableView*>(view), size);
    } else if (is(view, "UITableViewCell")) {
        drawCellBackground(context, static_cast<UITableViewCell*>(view), size);
    } else {
        context.canvas.fillRect(0, 0, size.width, size.height, colourOf(view->backgroundColor, Colour{0, 0, 0, 0}));
    }
}

// drawControl is asked first, and when it answers true nothing more is drawn for the view. The
// kinds below are therefore reached only by views it declines.
void drawContent(Context& context, UIView* view, CGSize size) {
    if (drawControl(context, view, size)) return;
    if (is(view, "UILabel")) {
        drawLabel(context, static_cast<UILabel*>(view), size);
    } else if (is(view, "UIImageView")) {
        auto* imageView = static_cast<UIImageView*>(view);
        drawImage(context, imageView->image, size, imageView->contentMode);
    } else if (is(view, "UITableViewCell")) {
        drawCellAccessory(context, static_cast<UITableViewCell*>(view), size);
    }
}

// Paints one view and then, by recursion, what it holds: background, content, subviews in array
// order, table decorations, bar items. Later steps cover earlier ones, so the order is the
// stacking order. Each cairo_save has its restore before the function returns, so a sibling starts
// from the parent's coordinates and clip.
void drawTree(Context& context, UIView* view, double parentTop) {
    // Returning here leaves out the whole subtree, not just this view.
    if (!view || view->hidden || view->alpha < kInvisibleAlpha) return;
    cairo_t* cr = context.cr();
    const CGSize size{std::fabs(view->frame.size.width), std::fabs(view->frame.size.height)};
    const double top = parentTop + view->frame.origin.y;  // in window points, for bars under the status bar
    cairo_save(cr);
    cairo_translate(cr, view->frame.origin.x, view->frame.origin.y);
    // A translucent view fades together with everything in it.
    const bool group = view->alpha < 1;
    // The view and its subviews are painted opaque to one another on a separate layer, which is
    // laid down once with the view's alpha. Fading each piece by itself would let overlapping
    // subviews show through one another. The group also saves the graphics state, so a clip set
    // after this line ends when the group is popped.
    if (group) cairo_push_group(cr);
    // Set before the background, so the clip also cuts a navigation bar's background where it
    // reaches above the bar.
    if (view->clipsToBounds) {
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_clip(cr);
    }
    drawBackground(context, view, size, top);
    drawContent(context, view, size);

    cairo_save(cr);
    // Scrolling is this shift: with a bounds origin of 40, a subview at y 60 lands 20 points below
    // the view's top. Table decorations are drawn inside the shift and move with the rows; bar
    // items come after the restore and stay put.
    cairo_translate(cr, -view->boundsOrigin.x, -view->boundsOrigin.y);
    const auto subviews = view->subviews;  // drawing sends no message, but stay safe against changes
    for (const auto& subview : subviews) {
        // Called ahead of the subview, so that the shade falls on the siblings already drawn and
        // the leaving screen then covers it. For other subviews it returns without drawing.
        drawPopShade(context, view, subview.get());
        // Passes on the window position of the content's origin. For a view at 100 scrolled by 40
        // that is 60, so a subview at y 60 gets a top of 120.
        drawTree(context, subview.get(), top - view->boundsOrigin.y);
    }
    if (is(view, "UITableView")) drawTableDecorations(context, static_cast<UITableView*>(view));
    cairo_restore(cr);

    if (is(view, "UINavigationBar")) drawNavigationBarItems(context, static_cast<UINavigationBar*>(view), size);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(view->alpha, 0.0, 1.0));
    }
    cairo_restore(cr);
}

}  // namespace

// The fallback serves both a missing colour and one whose components cannot be read. Components
// outside 0 to 1 are clamped.
Colour colourOf(id colour, Colour fallback) {
    if (!colour) return fallback;
    uikit::RGBA c;
    if (!uikit::colorComponents(colour, &c)) return fallback;
    auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return Colour{unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha)};
}

// The nearest tint wins, starting with the view itself and going up through its superviews.
Colour tintOf(const UIView* view) {
    for (; view; view = view->superview)
        if (view->tintColor) return colourOf(view->tintColor, palette::kSystemBlue);
    return palette::kSystemBlue;
}

// A missing font, or an object that is no UIFont, gives the default size. A point size of 0 or
// less keeps that default too, while weight and family still come from the font.
TextStyle styleOf(id font, double defaultSize) {
    TextStyle style;
    style.size = defaultSize;
    if (!font || !uikit::isKindOf(font, "UIFont")) return style;
    auto* f = static_cast<UIFont*>(font);
    if (f->pointSize > 0) style.size = f->pointSize;
    style.bold = f->bold;
    // The system font's private names start with a dot; a named font is asked
    // for by its family, and fontconfig stands in what it has.
    if (!f->familyName.empty() && f->familyName[0] != '.') style.family = f->familyName + ", Inter, DejaVu Sans";
    return style;
}

Align alignmentOf(long textAlignment, bool rightToLeft) {
    switch (textAlignment) {
    case 1: return Align::Centre;
    case 2: return Align::Right;
    default: return rightToLeft ? Align::Right : Align::Left;  // natural, justified
    }
}

std::string textOf(id string) { return string ? ns::text(string) : std::string(); }

// Converts each image once per picture: the cache sits in the Context, which drawWindow makes
// anew, and is keyed by the image's address. The cache owns the surface, so callers must not
// destroy the pointer they get.
cairo_surface_t* surfaceOf(Context& context, id image) {
    if (!image || !uikit::isKindOf(image, "UIImage")) return nullptr;
    auto* bitmap = static_cast<const UIImage*>(static_cast<void*>(image));
    auto found = context.images.find(bitmap);
    if (found == context.images.end())
        found = context.images.emplace(bitmap, surfaceFromBitmap({bitmap->pixelWidth, bitmap->pixelHeight, &bitmap->rgba}))
                    .first;
    return found->second.get();
}

void drawImage(Context& context, id image, CGSize size, long contentMode) {
    cairo_surface_t* surface = surfaceOf(context, image);
    if (!surface) return;
    auto* bitmap = static_cast<const UIImage*>(static_cast<void*>(image));
    const double scale = bitmap->scale > 0 ? bitmap->scale : 1;
    const double natW = bitmap->pixelWidth / scale, natH = bitmap->pixelHeight / scale;
    double w = natW, h = natH;
    switch (contentMode) {
    case 0:  // scale to fill
    case 3:  // redraw
        w = size.width, h = size.height;
        break;
    case 1:  // aspect fit
    case 2: {  // aspect fill
        const double sx = size.width / natW, sy = size.height / natH;
        // An image of 120 × 80 pixels at scale 2 is 60 × 40 points. In a 90 × 90 view the ratios
        // are 1.5 and 2.25: fit takes 1.5 and gives 90 × 60, fill takes 2.25 and gives 135 × 90.
        // No clip is set here for the overhang; that is left to clipsToBounds in drawTree.
        const double s = contentMode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        w = natW * s, h = natH * s;
        break;
    }
    default:  // the natural size, placed by the mode
        break;
    }
    // Centred unless the mode names an edge, and an edge mode replaces only its own axis. The 90 ×
    // 60 fit above gets y = 15, and the 135 wide fill gets x = -22.5.
    double x = (size.width - w) / 2, y = (size.height - h) / 2;
    switch (contentMode) {
    case 5: y = 0; break;                           // top
    case 6: y = size.height - h; break;             // bottom
    case 7: x = 0; break;                           // left
    case 8: x = size.width - w; break;              // right
    case 9: x = 0, y = 0; break;                    // top left
    case 10: x = size.width - w, y = 0; break;      // top right
    case 11: x = 0, y = size.height - h; break;     // bottom left
    case 12: x = size.width - w, y = size.height - h; break;  // bottom right
    default: break;
    }
    context.canvas.image(surface, x, y, w, h);
}

// Without a window the result is still a picture, 375 × 812 points with no views in it. The scale
// is held between 0.25 and kMaxScale, so a request for 10 is drawn at 4.
Surface drawWindow(id window, const Options& options) {
    auto* root = static_cast<UIView*>(static_cast<void*>(window));
    const CGSize size = root ? root->frame.size : CGSize{375, 812};
    const double scale = std::clamp(options.scale, 0.25, kMaxScale);
    Canvas canvas(size.width, size.height, scale);
    Context context{canvas, uikit::layoutDirection() == 1, {}};
    if (root) {
        // The window is the screen: its own origin does not move the picture.
        cairo_save(canvas.cr());
        // Cancels the translation drawTree makes by the root's own frame origin.
        cairo_translate(canvas.cr(), -root->frame.origin.x, -root->frame.origin.y);
        drawTree(context, root, 0);
        cairo_restore(canvas.cr());
    }
    // Painted after the tree so that it lies over the app, with the finger on top of both.
    if (options.systemChrome) {
        drawStatusBar(context, size.width);
        drawHomeIndicator(context, size.width, size.height);
    }
    if (options.touch) drawTouch(context, *options.touch);
    return canvas.take();
}

}  // namespace host::render
