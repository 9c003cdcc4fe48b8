// UILabel: a line of text in a font and colour. A disabled label draws its
// text greyed; `enabled` is the flag that says so.
#pragma once

#include "../../include/UIKit/UILabel.h"  // the phone's surface

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"

struct UILabel : UIView {
    objc::Strong<> text;
    objc::Strong<> font;       // nil until set or first read: the system font of size 17
    objc::Strong<> textColor;  // nil until set or first read: black
    NSInteger textAlignment = 0;  // 0 left (natural), 1 centre, 2 right
    NSInteger numberOfLines = 1;
    bool enabled = true;
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;

    // Labels let touches through to the view below them, as on the phone.
    UILabel() { userInteractionEnabled = false; }
};

namespace uikit UIKIT_STANDIN_EXPORT {
// The colour a label draws its text in: its text colour, or grey while disabled.
id effectiveTextColor(id label);
}  // namespace uikit
