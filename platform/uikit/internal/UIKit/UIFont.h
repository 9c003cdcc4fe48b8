// UIFont: the system font in its regular and bold weights, or a named font.
#pragma once

#include <string>

#include "UIKit/StandInExport.h"
#include "objc/message.h"

struct UIFont : NSObject {
    std::string fontName;
    std::string familyName;
    double pointSize = 0;
    bool bold = false;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// Whether a font is a bold weight; false for nil or a non-font.
bool fontIsBold(id font);
// Autoreleased system fonts, for platform code.
id systemFont(double size, bool bold = false);
}  // namespace uikit
