// What the system draws over every app — the status bar and the home
// indicator — and the grey disc of a finger in the pictures of a gesture, as
// the simulator's "show touches" draws it.
#include <cmath>

#include "Drawing.h"

namespace host::render {

namespace {

// Four bars standing on one baseline, 4, 6.4, 8.8 and 11.2 points tall. With a step of 4.5 and a
// width of 3 they span 16.5 points from x.
void drawSignal(Canvas& canvas, double x, double bottom) {
    for (int i = 0; i < 4; ++i) {
        const double h = 4 + 2.4 * i;
        canvas.fillRoundedRect(x + i * 4.5, bottom - h, 3, h, 1, palette::kBlack);
    }
}

void drawWifi(Canvas& canvas, double cx, double bottom) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(palette::kBlack);
    // Cairo's y axis points down, so these negative angles open a quarter circle upwards from the
    // bottom point.
    const double from = -M_PI * 3 / 4, to = -M_PI / 4;
    cairo_move_to(cr, cx, bottom);
    cairo_arc(cr, cx, bottom, 3.6, from, to);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2.1);
    for (double radius : {7.2, 10.8}) {
        cairo_new_sub_path(cr);
        // Half the line width is taken off, so the strokes end exactly at radius 7.2 and 10.8.
        cairo_arc(cr, cx, bottom, radius - 1.05, from, to);
        cairo_stroke(cr);
    }
}

// The body, the charge and the terminal reach about 25 points from x, the width drawStatusBar sets
// aside.
void drawBattery(Canvas& canvas, double x, double cy) {
    canvas.strokeRoundedRect(x + 0.5, cy - 5.75, 22, 11.5, 3.3, 1, palette::kBlack.withAlpha(0.35));
    canvas.fillRoundedRect(x + 2.5, cy - 3.75, 18, 7.5, 1.6, palette::kBlack);
    canvas.fillRoundedRect(x + 23.5, cy - 2, 1.6, 4, 0.8, palette::kBlack.withAlpha(0.4));
}

}  // namespace

// The symbols are placed from the right edge inwards. On a 375 point screen the battery starts at
// 336, the wifi is centred on 322 and the signal starts at 292. Wifi and signal share the baseline
// cy + 5.5.
void drawStatusBar(Context& context, double width) {
    Canvas& canvas = context.canvas;
    TextStyle time;
    time.size = 15;
    time.bold = true;
    time.align = Align::Centre;
    time.colour = palette::kBlack;
    canvas.text("9:41", 16, 12, 76, 24, time);
    const double cy = kStatusBarHeight / 2 + 2;
    drawBattery(canvas, width - 14 - 25, cy);
    drawWifi(canvas, width - 14 - 25 - 6 - 8, cy + 5.5);
    drawSignal(canvas, width - 14 - 25 - 6 - 16 - 6 - 16, cy + 5.5);
}

// Centred, with 8 points left below it: on an 812 point screen it covers 799 to 804.
void drawHomeIndicator(Context& context, double width, double height) {
    context.canvas.fillRoundedRect((width - 134) / 2, height - 8 - 5, 134, 5, 2.5, palette::kBlack);
}

// The white ring covers radius 19 to 21, so one point of the dark disc under it stays visible as a
// rim.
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
