#!/usr/bin/python3
"""Draw the settings-bundle artwork for Wendlow.

Produces, next to this script:
  icon@2x.png  58x58    settings-row icon (29 pt at 2x)
  header.png   1125x360 pane banner (375 pt wide at 3x)

Needs pycairo (Debian: apt-get install -y python3-cairo). Text uses cairo's
toy "sans-serif" face, so fontconfig picks whatever sans font is installed.

    /usr/bin/python3 prefs/resources/draw_images.py [output-dir]
"""

import math
import os
import sys

import cairo

# Product tint and the gradient stops built around it.
TINT = (49, 76, 93)
LIGHT = (74, 112, 133)
DEEP = (30, 48, 61)
DEEPEST = (22, 36, 47)


def rgb(c, a=1.0):
    return (c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, a)


def rounded_rect(cr, x, y, w, h, r):
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def chevron(cr, tip_x, cy, half_h, depth, width, color):
    """Left-pointing chevron with its tip at (tip_x, cy)."""
    cr.save()
    cr.set_line_width(width)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.set_source_rgba(*color)
    cr.move_to(tip_x + depth, cy - half_h)
    cr.line_to(tip_x, cy)
    cr.line_to(tip_x + depth, cy + half_h)
    cr.stroke()
    cr.restore()


def draw_icon(path):
    size = 58
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    cr = cairo.Context(surf)

    # Body: rounded square, lighter top-left to deeper bottom-right.
    radius = size * 0.2237
    rounded_rect(cr, 0, 0, size, size, radius)
    grad = cairo.LinearGradient(0, 0, size * 0.35, size)
    grad.add_color_stop_rgba(0.0, *rgb(LIGHT))
    grad.add_color_stop_rgba(0.55, *rgb(TINT))
    grad.add_color_stop_rgba(1.0, *rgb(DEEP))
    cr.set_source(grad)
    cr.fill_preserve()

    # Soft top sheen, clipped to the body.
    cr.save()
    cr.clip()
    sheen = cairo.LinearGradient(0, 0, 0, size * 0.5)
    sheen.add_color_stop_rgba(0.0, 1, 1, 1, 0.10)
    sheen.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    cr.set_source(sheen)
    cr.paint()
    cr.restore()

    cy = size / 2.0
    # Motion trail: two fading chevrons behind the main one.
    # Same 45-degree arms, spaced so the strokes never touch.
    chevron(cr, 38.0, cy, 7.5, 7.5, 4.4, (1, 1, 1, 0.35))
    chevron(cr, 26.5, cy, 10.5, 10.5, 5.4, (1, 1, 1, 0.62))
    # Main chevron, bold.
    chevron(cr, 13.0, cy, 14.5, 14.5, 6.6, (1, 1, 1, 1.0))

    surf.write_to_png(path)


def draw_header(path):
    w, h = 1125, 360
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    cr = cairo.Context(surf)

    # Background: diagonal gradient through the tint.
    grad = cairo.LinearGradient(0, 0, w, h)
    grad.add_color_stop_rgb(0.0, *rgb(LIGHT)[:3])
    grad.add_color_stop_rgb(0.5, *rgb(TINT)[:3])
    grad.add_color_stop_rgb(1.0, *rgb(DEEPEST)[:3])
    cr.set_source(grad)
    cr.paint()

    # Gentle glow behind the title.
    glow = cairo.RadialGradient(300, 150, 0, 300, 150, 520)
    glow.add_color_stop_rgba(0.0, 1, 1, 1, 0.10)
    glow.add_color_stop_rgba(1.0, 1, 1, 1, 0.0)
    cr.set_source(glow)
    cr.paint()

    # Motif: the icon's fading chevron trail, pushed along by soft arcs
    # that bulge in from the right edge. Radii keep the arcs clear of the
    # chevrons so no strokes cross.
    mid_y = h * 0.5
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    arc_cx = w + 120
    for i, r in enumerate((160, 215, 270)):
        cr.set_line_width(10)
        cr.set_source_rgba(1, 1, 1, 0.07 + i * 0.025)
        cr.arc(arc_cx, mid_y, r, math.radians(90), math.radians(270))
        cr.stroke()
    tip_x = 820
    for dx, size, width, alpha in ((104, 27, 12, 0.12), (56, 38, 16, 0.20),
                                   (0, 52, 20, 0.32)):
        chevron(cr, tip_x + dx, mid_y, size, size, width, (1, 1, 1, alpha))

    # Title and tagline.
    left = 96
    cr.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL,
                        cairo.FONT_WEIGHT_BOLD)
    cr.set_font_size(128)
    title = "Wendlow"
    ext = cr.text_extents(title)
    title_base = 178
    # Soft shadow for lift.
    cr.set_source_rgba(0, 0, 0, 0.18)
    cr.move_to(left - ext.x_bearing + 2, title_base + 4)
    cr.show_text(title)
    cr.set_source_rgba(1, 1, 1, 1)
    cr.move_to(left - ext.x_bearing, title_base)
    cr.show_text(title)

    # Accent rule under the title.
    rule_y = title_base + 34
    cr.set_source_rgba(1, 1, 1, 0.55)
    rounded_rect(cr, left, rule_y, 72, 8, 4)
    cr.fill()

    cr.select_font_face("sans-serif", cairo.FONT_SLANT_NORMAL,
                        cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(46)
    tagline = "Swipe back from anywhere"
    text = cr.text_extents(tagline)
    cr.set_source_rgba(1, 1, 1, 0.86)
    cr.move_to(left - text.x_bearing, rule_y + 8 + 62)
    cr.show_text(tagline)

    surf.write_to_png(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    draw_icon(os.path.join(out, "icon@2x.png"))
    draw_header(os.path.join(out, "header.png"))


if __name__ == "__main__":
    main()
