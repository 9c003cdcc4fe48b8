// The drawing surface of a picture: a cairo image in device pixels whose user
// space is in points (one point is `scale` pixels), and the few primitives the
// view drawing needs — colours, rounded shapes, text laid out with pango, and
// bitmaps. Nothing here knows views; Renderer.cpp and its companions do.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host::render {

struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 1;
    Colour withAlpha(double a) const { return {red, green, blue, alpha * a}; }
    bool visible() const { return alpha > 0.001; }
};

// An image surface that frees itself.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A bitmap in straight (not premultiplied) RGBA, top row first, as UIImage keeps it.
struct Bitmap {
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t>* rgba = nullptr;
};
// The same pixels as a cairo surface (premultiplied, native byte order), or null when empty.
Surface surfaceFromBitmap(const Bitmap& bitmap);

// Writes a surface as PNG to an open file. False, with the reason, when it cannot.
bool writePNG(cairo_surface_t* surface, std::FILE* out, std::string* problem);

// A row of pictures side by side on a dark ground, each with its caption
// underneath: all the steps of a gesture in one image.
Surface composeStrip(const std::vector<cairo_surface_t*>& pictures, const std::vector<std::string>& captions);

// Adds a rounded rectangle to the current path (the radius shrinks to fit).
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius);

enum class Align { Left, Centre, Right };

struct TextStyle {
    std::string family;  // empty: the system font
    double size = 17;
    bool bold = false;
    Colour colour;
    Align align = Align::Left;
    int lines = 1;  // 0: as many as fit; 1 ends a long line with an ellipsis
    bool top = false;  // from the top of the rectangle rather than centred in it
};

class Canvas {
public:
    // A white canvas of `width` × `height` points at `scale` pixels a point.
    Canvas(double width, double height, double scale);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_.get(); }
    // Gives the picture away; the canvas must not be drawn on afterwards.
    Surface take();
    double scale() const { return scale_; }
    // One device pixel, in points: the width of hairlines.
    double hairline() const { return 1.0 / scale_; }

    void fillRect(double x, double y, double w, double h, Colour colour);
    void fillRoundedRect(double x, double y, double w, double h, double radius, Colour colour);
    void strokeRoundedRect(double x, double y, double w, double h, double radius, double lineWidth, Colour colour);
    void fillCircle(double cx, double cy, double radius, Colour colour);
    // A soft shadow under a circle or rounded shape, as the phone puts under knobs.
    void shadowCircle(double cx, double cy, double radius, double blur, Colour colour);
    // A chevron of two strokes: pointing left (‹) when `left`, else right (›).
    void chevron(double tipX, double centreY, double halfHeight, double depth, double lineWidth, bool left,
                 Colour colour);

    // Text inside the rectangle, vertically centred in it (or from its top). Answers the laid-out
    // size in points (width of the widest line, total height).
    struct Extent {
        double width = 0, height = 0;
    };
    Extent text(const std::string& utf8, double x, double y, double w, double h, const TextStyle& style);
    // The size text would take without drawing it (unbounded width).
    Extent measure(const std::string& utf8, const TextStyle& style);

    // A bitmap scaled into the rectangle (points).
    void image(cairo_surface_t* bitmap, double x, double y, double w, double h);

    void setColour(Colour colour);

private:
    Surface surface_;
    cairo_t* cr_ = nullptr;
    double scale_ = 1;
};

}  // namespace host::render
