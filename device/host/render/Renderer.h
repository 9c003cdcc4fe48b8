// Pictures of what an app shows: the window's view tree drawn as the phone
// would draw it, at the screen's size in points times a scale (3 pixels a
// point, as on a 375 × 812 iPhone, unless asked otherwise).
//
// The picture is read from the views as they are at this moment — frames,
// bounds origins (scrolling), background colours, alpha (a view and
// everything in it fade together, as with the phone's group opacity), hidden
// views left out, clipping where a view clips — and each kind of view draws
// its own content: labels in their fonts, colours and alignment, images by
// their content mode, switches, segmented controls, sliders, text fields,
// table cells with their accessories and the table's separators and section
// titles, and the navigation bar with its title and bar buttons. Over it all
// come the status bar and the home indicator, which on the phone belong to
// the system rather than the app.
//
// Drawing reads the views' storage and sends no message that changes
// anything: a picture never disturbs the app it shows.
#pragma once

#include <optional>

#include "Canvas.h"
#include "UIKit/CoreGraphics.h"
#include "objc/runtime.h"

namespace host::render {

struct Options {
    double scale = 3;
    bool systemChrome = true;      // the status bar and the home indicator
    std::optional<CGPoint> touch;  // where a finger is down, in window points: drawn as a grey disc
};

// Draws the window (a UIWindow, or any root view) at its own size.
Surface drawWindow(id window, const Options& options);

// The greatest scale a picture may be asked for.
inline constexpr double kMaxScale = 4;

}  // namespace host::render
