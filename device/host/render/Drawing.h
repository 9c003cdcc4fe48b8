// What the drawing of one kind of view needs from the rest of the renderer,
// and the drawing functions of each kind, by file:
//   Renderer.cpp        the tree walk, plain views, labels, images, text fields
//   ControlDrawing.cpp  switches, segmented controls, sliders
//   ListDrawing.cpp     table views and their cells
//   NavigationDrawing.cpp  the navigation bar and the shade of an interactive pop
//   SystemDrawing.cpp   the status bar, the home indicator, the finger
//
// Every function draws in the view's own coordinates: (0, 0) is the view's
// top-left corner and its size is its frame's size.
#pragma once

#include <map>
#include <string>

#include "Canvas.h"
#include "UIKit/CoreGraphics.h"
#include "objc/runtime.h"

struct UIView;
struct UILabel;
struct UIImage;
struct UINavigationBar;
struct UITableView;
struct UITableViewCell;

namespace host::render {

// The phone's colours for what the app leaves at its default.
namespace palette {
inline constexpr Colour kBlack{0, 0, 0, 1};
inline constexpr Colour kWhite{1, 1, 1, 1};
inline constexpr Colour kSystemBlue{0, 122 / 255.0, 1, 1};
inline constexpr Colour kSystemGreen{52 / 255.0, 199 / 255.0, 89 / 255.0, 1};
inline constexpr Colour kDisabledText{142 / 255.0, 142 / 255.0, 147 / 255.0, 1};
inline constexpr Colour kSecondaryLabel{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6};
inline constexpr Colour kPlaceholder{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.3};
inline constexpr Colour kSeparator{60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29};
inline constexpr Colour kGroupedBackground{242 / 255.0, 242 / 255.0, 247 / 255.0, 1};
inline constexpr Colour kFill{120 / 255.0, 120 / 255.0, 128 / 255.0, 0.16};
inline constexpr Colour kChevron{196 / 255.0, 196 / 255.0, 199 / 255.0, 1};
inline constexpr Colour kSelectedCell{209 / 255.0, 209 / 255.0, 214 / 255.0, 1};
inline constexpr Colour kBarBackground{249 / 255.0, 249 / 255.0, 249 / 255.0, 0.94};
inline constexpr Colour kBarShadow{0, 0, 0, 0.3};
// How much fainter a disabled control draws.
inline constexpr double kDisabledAlpha = 0.45;
}  // namespace palette

// The status bar's height on a 375 × 812 phone; a bar right under it reaches up behind it.
inline constexpr double kStatusBarHeight = 44;

struct Context {
    Canvas& canvas;
    bool rightToLeft = false;
    std::map<const UIImage*, Surface> images;  // decoded once per picture

    cairo_t* cr() const { return canvas.cr(); }
};

// A UIColor as drawn; `fallback` for nil or a colour without components.
Colour colourOf(id colour, Colour fallback);
// The tint a view shows: its own or its nearest ancestor's, else the system blue.
Colour tintOf(const UIView* view);
// Text drawn in a UIFont (nil: the system font of `defaultSize`).
TextStyle styleOf(id font, double defaultSize);
// NSTextAlignment (0 natural, 1 centre, 2 right, 3 justified, 4 natural) in this app's direction.
Align alignmentOf(long textAlignment, bool rightToLeft);
// The text of an NSString, "" for nil.
std::string textOf(id string);
// The image as a cairo surface, decoded once per picture; null when empty.
cairo_surface_t* surfaceOf(Context& context, id image);
// Draws the image into a rectangle of `size` by a UIViewContentMode.
void drawImage(Context& context, id image, CGSize size, long contentMode);

// Each answers whether it drew the view's content (so the generic parts are skipped).
bool drawControl(Context& context, UIView* view, CGSize size);  // ControlDrawing.cpp

void drawTableBackground(Context& context, UITableView* table, CGSize size);  // ListDrawing.cpp
// Separators and section titles, over the cells, in the table's content coordinates.
void drawTableDecorations(Context& context, UITableView* table);
void drawCellBackground(Context& context, UITableViewCell* cell, CGSize size);
void drawCellAccessory(Context& context, UITableViewCell* cell, CGSize size);

void drawNavigationBarBackground(Context& context, UINavigationBar* bar, CGSize size, double topInWindow);  // NavigationDrawing.cpp
// The title, back button and bar buttons of the bar's top item, for a bar that hosts no views for them.
void drawNavigationBarItems(Context& context, UINavigationBar* bar, CGSize size);
// Before `subview` of `container` is drawn: when it is the screen an
// interactive pop is taking away, the dimming of what is below it and its
// shadow. Answers whether it drew them.
bool drawPopShade(Context& context, UIView* container, UIView* subview);

void drawStatusBar(Context& context, double width);  // SystemDrawing.cpp
void drawHomeIndicator(Context& context, double width, double height);
void drawTouch(Context& context, CGPoint point);

}  // namespace host::render
