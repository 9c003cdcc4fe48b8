// UIColor: a colour in the extended sRGB space, in grey, or a pattern.
// Components are doubles, unclamped, as the phone keeps them.
#pragma once

#include "UIKit/StandInExport.h"
#include "objc/message.h"

struct UIColor : NSObject {
    enum class Space { RGB, White, Pattern } space = Space::RGB;
    double red = 0, green = 0, blue = 0;  // RGB
    double white = 0;                     // White
    double alpha = 1;
    objc::Strong<> patternImage;  // Pattern: no numeric components at all
};

namespace uikit UIKIT_STANDIN_EXPORT {

struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

// The colour's components through `getRed:green:blue:alpha:`; false (and
// *out untouched) for a colour without them.
bool colorComponents(id color, RGBA* out);

// Autoreleased colours, for platform code.
id rgbColor(double red, double green, double blue, double alpha = 1.0);
id whiteColor(double white, double alpha = 1.0);

}  // namespace uikit
