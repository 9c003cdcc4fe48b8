// All the pictures of a gesture in one image, left to right, each framed like
// a phone's screen with its step underneath, so that a reader takes in the
// whole movement at once.
#include <algorithm>

#include "Canvas.h"

namespace host::render {

namespace {
constexpr double kGap = 24;
constexpr double kCaptionHeight = 34;
constexpr double kCorner = 18;
constexpr Colour kGround{0.11, 0.11, 0.12, 1};
constexpr Colour kCaption{0.92, 0.92, 0.96, 1};
}  // namespace

Surface composeStrip(const std::vector<cairo_surface_t*>& pictures, const std::vector<std::string>& captions) {
    double width = kGap, height = 0;
    for (cairo_surface_t* picture : pictures) {
        width += cairo_image_surface_get_width(picture) + kGap;
        height = std::max<double>(height, cairo_image_surface_get_height(picture));
    }
    Canvas canvas(width, height + 2 * kGap + kCaptionHeight, 1);
    cairo_t* cr = canvas.cr();
    canvas.fillRect(0, 0, width, height + 2 * kGap + kCaptionHeight, kGround);
    double x = kGap;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const double w = cairo_image_surface_get_width(pictures[i]);
        const double h = cairo_image_surface_get_height(pictures[i]);
        cairo_save(cr);
        roundedRectPath(cr, x, kGap, w, h, kCorner);
        cairo_clip(cr);
        cairo_set_source_surface(cr, pictures[i], x, kGap);
        cairo_paint(cr);
        cairo_restore(cr);
        TextStyle style;
        style.size = 17;
        style.align = Align::Centre;
        style.colour = kCaption;
        if (i < captions.size()) canvas.text(captions[i], x, kGap + height + 6, w, kCaptionHeight, style);
        x += w + kGap;
    }
    return canvas.take();
}

}  // namespace host::render
