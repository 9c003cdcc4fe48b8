/*
 * Canvas wraps one cairo image surface and one context scaled so that callers work in points. The
 * constructor paints it opaque white, and the drawing methods then share that context, setting a
 * colour, building a path and filling or stroking it. Drawing and measuring text both go through
 * makeLayout, so they agree on fonts and metrics. Bitmaps enter through surfaceFromBitmap, which
 * premultiplies them into cairo's pixel format, and finished pixels leave through take or
 * writePNG.
 */
#include "Canvas.h"

#include <pango/pangocairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host::render {

namespace {

// The phone's system font is not ours to ship; Inter (Debian's fonts-inter)
// has the same proportions, and DejaVu Sans covers the scripts it lacks
// (Arabic for the right-to-left sample app).
constexpr const char* kSystemFamilies = "Inter, DejaVu Sans";

struct LayoutDeleter {
    // A PangoLayout is a GObject, so it is released by dropping its reference, not with delete.
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Builds the layout that text and measure share. A positive width turns on alignment, wrapping and
// ellipsis; a width of 0 leaves the lines at their natural length. With a width, lines = 1 keeps
// each paragraph on one line with an ellipsis, 0 wraps without limit, and 3 wraps to three lines a
// paragraph before the ellipsis.
Layout makeLayout(cairo_t* cr, const std::string& utf8, const TextStyle& style, double width) {
    Layout layout(pango_cairo_create_layout(cr));
    // One pango unit of size is one point of user space, whatever the scale.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout.get()), 72);
    // Hinting would snap glyphs and advances to whole pixels, so line widths would shift with the
    // scale. With it off, the same text takes the same room in points at 1× and at 3×.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    // Pango does not notice changes made directly to a layout's context; this call makes the
    // layout use the options set above.
    pango_layout_context_changed(layout.get());

    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.family.empty() ? kSystemFamilies : style.family.c_str());
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL);
    // Pango counts in 1/1024 units, so size 17 is passed as 17408. Sizes below 1, zero and
    // negatives included, are raised to 1.
    pango_font_description_set_absolute_size(font, std::max(1.0, style.size) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);

    // Alignment is the one asked for, whatever the script: the caller has
    // already turned "natural" into the app's direction.
    pango_layout_set_auto_dir(layout.get(), false);
    pango_layout_set_text(layout.get(), utf8.c_str(), static_cast<int>(utf8.size()));
    if (width > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        PangoAlignment align = style.align == Align::Centre  ? PANGO_ALIGN_CENTER
                               : style.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT;
        pango_layout_set_alignment(layout.get(), align);
        if (style.lines == 1) {
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        } else {
            // Breaks between words where possible, and inside a word only when it is too long for
            // a line by itself.
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
            if (style.lines > 1) {
                pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
                // A negative height is a number of lines per paragraph; a positive one would be a
                // height in pango units.
                pango_layout_set_height(layout.get(), -style.lines);
            }
        }
    }
    return layout;
}

}  // namespace

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is limited to half the shorter side so that opposite corners cannot overlap: 20
    // on a 51 × 31 shape becomes 15.5, which makes a pill. A negative radius or side gives 0.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    // Without a new sub-path, cairo would draw a line from the current point to the start of the
    // first arc.
    cairo_new_sub_path(cr);
    // The arcs run clockwise on screen from the top right corner. cairo_arc joins each one to the
    // end of the last with a straight line, which makes the right, bottom and left sides; closing
    // the path adds the top.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

Surface surfaceFromBitmap(const Bitmap& bitmap) {
    // The first factor is widened to size_t before multiplying, so the byte count is not computed
    // in 32 bits. A buffer that is too short gives null, and extra bytes at its end are ignored.
    if (!bitmap.rgba || bitmap.width == 0 || bitmap.height == 0 ||
        bitmap.rgba->size() < std::size_t(bitmap.width) * bitmap.height * 4)
        return nullptr;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(bitmap.width), int(bitmap.height)));
    // cairo reports a failed creation through the surface's status and does not return a null
    // pointer, so the status is what has to be tested.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    // cairo may pad its rows, so each output row is found by the stride, while the input is read
    // as one packed run.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const std::uint8_t* in = bitmap.rgba->data();
    for (std::uint32_t row = 0; row < bitmap.height; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(out + std::size_t(row) * stride);
        for (std::uint32_t col = 0; col < bitmap.width; ++col, in += 4) {
            const std::uint32_t a = in[3];
            // Premultiplies with rounding to the nearest value: 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. A channel of 255 gives exactly the alpha, so no channel can exceed
            // it, as cairo's format requires.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            line[col] = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
        }
    }
    // Tells cairo the pixels were changed behind its back, so that it does not use anything it
    // cached from before.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// libpng rather than cairo's own writer: one filter for every row and a low
// compression level write a 3× picture of a whole screen in about a quarter
// of the time, for a file about a third larger, which suits pictures taken at
// every step of a gesture.
bool writePNG(cairo_surface_t* surface, std::FILE* out, std::string* problem) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        if (problem) *problem = "not a picture";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Also reached when only the info struct failed; the write struct is then freed here, and
        // a null one is ignored.
        png_destroy_write_struct(&png, nullptr);
        if (problem) *problem = "out of memory";
        return false;
    }
    // Created before setjmp, so a jump back from libpng does not skip its construction and its
    // destructor still runs on return.
    std::vector<unsigned char> row(std::size_t(width) * 3);
    // setjmp returns 0 at first. When a libpng call below fails, control jumps back here with a
    // nonzero value, and both structs are freed on this path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (problem) *problem = "the file could not be written";
        return false;
    }
    // libpng only borrows the file; closing it stays with the caller.
    png_init_io(png, out);
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // A screen has no transparent parts (every canvas starts white), so the
    // file has none either, as the phone's screenshots.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        unsigned char* o = row.data();
        for (int x = 0; x < width; ++x, o += 3) {
            // Pixels are 0xAARRGGBB in native byte order, so 0xFF336699 is written as 33, 66, 99.
            // The alpha is dropped, and the premultiplied channels equal the plain colour only
            // where the pixel is opaque.
            const std::uint32_t pixel = line[x];
            o[0] = static_cast<unsigned char>(pixel >> 16);
            o[1] = static_cast<unsigned char>(pixel >> 8);
            o[2] = static_cast<unsigned char>(pixel);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Sizes are rounded to whole pixels, with at least one each way: 375 points at scale 3 make 1125
// pixels.
Canvas::Canvas(double width, double height, double scale) : scale_(scale) {
    const int pixelsWide = std::max(1, int(std::lround(width * scale)));
    const int pixelsHigh = std::max(1, int(std::lround(height * scale)));
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh));
    // The context takes its own reference to the surface, so the pixels stay alive for it even
    // after take has given the surface away.
    cr_ = cairo_create(surface_.get());
    cairo_scale(cr_, scale, scale);
    fillRect(0, 0, width, height, Colour{1, 1, 1, 1});
}

Canvas::~Canvas() { cairo_destroy(cr_); }

// Flushes first so that pending drawing reaches the pixels before they are handed over. Afterwards
// surface() returns null.
Surface Canvas::take() {
    cairo_surface_flush(surface_.get());
    return std::move(surface_);
}

void Canvas::setColour(Colour c) { cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha); }

void Canvas::fillRect(double x, double y, double w, double h, Colour colour) {
    if (!colour.visible()) return;
    setColour(colour);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
}

void Canvas::fillRoundedRect(double x, double y, double w, double h, double radius, Colour colour) {
    if (!colour.visible()) return;
    setColour(colour);
    roundedRectPath(cr_, x, y, w, h, radius);
    cairo_fill(cr_);
}

// The stroke is centred on the path, so half of lineWidth falls outside the rectangle on each
// side.
void Canvas::strokeRoundedRect(double x, double y, double w, double h, double radius, double lineWidth,
                               Colour colour) {
    if (!colour.visible()) return;
    setColour(colour);
    roundedRectPath(cr_, x, y, w, h, radius);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

void Canvas::fillCircle(double cx, double cy, double radius, Colour colour) {
    if (!colour.visible()) return;
    setColour(colour);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr_);
}

// A few rings of falling opacity stand in for a gaussian blur: at phone
// scale nobody tells them apart.
void Canvas::shadowCircle(double cx, double cy, double radius, double blur, Colour colour) {
    const int rings = 6;
    // Rings go from the largest to the smallest and overlap, so the shade builds up towards the
    // centre. The outermost has t = 1 and alpha 0, so fillCircle skips it; the innermost, t = 1/6,
    // gets about 0.42 of the colour's alpha.
    for (int i = rings; i >= 1; --i) {
        double t = double(i) / rings;
        fillCircle(cx, cy, radius + blur * t, colour.withAlpha((1 - t) * 0.5));
    }
}

void Canvas::chevron(double tipX, double centreY, double halfHeight, double depth, double lineWidth, bool left,
                     Colour colour) {
    setColour(colour);
    // The open ends lie behind the tip: for a tip at 16 and a depth of 5.5, at 21.5 when pointing
    // left and at 10.5 when pointing right.
    const double back = left ? tipX + depth : tipX - depth;
    cairo_move_to(cr_, back, centreY - halfHeight);
    cairo_line_to(cr_, tipX, centreY);
    cairo_line_to(cr_, back, centreY + halfHeight);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

Canvas::Extent Canvas::text(const std::string& utf8, double x, double y, double w, double h, const TextStyle& style) {
    if (utf8.empty() || w <= 0 || !style.colour.visible()) return {};
    Layout layout = makeLayout(cr_, utf8, style, w);
    PangoRectangle logical;
    // The logical rectangle follows the font's line height, not the ink, so a word with descenders
    // and one without sit on the same baseline when centred.
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double textHeight = double(logical.height) / PANGO_SCALE;
    cairo_save(cr_);
    setColour(style.colour);
    // Text 20 high in a height of 44 starts 12 down. Text taller than the rectangle gets a
    // negative offset and spills equally above and below, since nothing is clipped here.
    cairo_move_to(cr_, x, style.top ? y : y + (h - textHeight) / 2);
    pango_cairo_show_layout(cr_, layout.get());
    cairo_restore(cr_);
    return {double(logical.width) / PANGO_SCALE, textHeight};
}

Canvas::Extent Canvas::measure(const std::string& utf8, const TextStyle& style) {
    if (utf8.empty()) return {};
    // With a width of 0 the style's alignment and line limit have no effect; only line breaks in
    // the text itself start new lines.
    Layout layout = makeLayout(cr_, utf8, style, 0);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

void Canvas::image(cairo_surface_t* bitmap, double x, double y, double w, double h) {
    if (!bitmap || w == 0 || h == 0) return;
    const double pw = cairo_image_surface_get_width(bitmap), ph = cairo_image_surface_get_height(bitmap);
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    // The clip is set while the units are still points and keeps the smoothing of the scaled
    // bitmap from bleeding past the rectangle.
    cairo_clip(cr_);
    cairo_translate(cr_, x, y);
    // Translating before scaling puts the bitmap's corner at (x, y) exactly. A bitmap 100 pixels
    // wide in 50 points is scaled by 0.5.
    cairo_scale(cr_, w / pw, h / ph);
    cairo_set_source_surface(cr_, bitmap, 0, 0);
    // The filter belongs to the source pattern, so it has to be set after the surface has become
    // the source.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

}  // namespace host::render
