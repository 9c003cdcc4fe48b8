// UILabel.
#include "UIKit/UILabel.h"

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "objc/define.h"

namespace {

using objc::send;

// Holds a label's text and appearance in the view's own storage and estimates its size from them,
// with no real font measurement. The setters write the fields, and of these setText also reports
// the change through noteAnimatableChange. Font and colour are filled with a default when first
// read, so code that needs a usable value goes through the getters. The functions become methods
// when registerLabel binds them to selectors, which has to happen before a label is created.
id text(UILabel* self, SEL) { return self->text.get(); }
void setText(UILabel* self, SEL, id text) {
    // A copy keeps the label's text fixed if the caller later edits a mutable string. The copy
    // arrives already retained, so it is adopted rather than retained again.
    self->text = objc::adopt(send<id>(text, "copy"));
    uikit::noteAnimatableChange(self);
}

// A nil font or colour goes back to the default, as on the phone.
id font(UILabel* self, SEL) {
    // The default is stored on the first read, so later reads return the same font until setFont
    // replaces or clears it.
    if (!self->font) self->font.reset(uikit::systemFont(17));
    return self->font.get();
}
void setFont(UILabel* self, SEL, id font) { self->font.reset(font); }
id textColor(UILabel* self, SEL) {
    if (!self->textColor) self->textColor.reset(send<id>(objc::cls("UIColor"), "blackColor"));
    return self->textColor.get();
}
void setTextColor(UILabel* self, SEL, id color) { self->textColor.reset(color); }

NSInteger textAlignment(UILabel* self, SEL) { return self->textAlignment; }
void setTextAlignment(UILabel* self, SEL, NSInteger alignment) { self->textAlignment = alignment; }
NSInteger numberOfLines(UILabel* self, SEL) { return self->numberOfLines; }
void setNumberOfLines(UILabel* self, SEL, NSInteger lines) { self->numberOfLines = lines; }
bool isEnabled(UILabel* self, SEL) { return self->enabled; }
void setEnabled(UILabel* self, SEL, bool enabled) { self->enabled = enabled; }
bool adjustsFontSizeToFitWidth(UILabel* self, SEL) { return self->adjustsFontSizeToFitWidth; }
void setAdjustsFontSizeToFitWidth(UILabel* self, SEL, bool adjusts) { self->adjustsFontSizeToFitWidth = adjusts; }
double minimumScaleFactor(UILabel* self, SEL) { return self->minimumScaleFactor; }
void setMinimumScaleFactor(UILabel* self, SEL, double factor) { self->minimumScaleFactor = factor; }

// One line of text at about three fifths of an em per character: enough for
// layout decisions without a font rasteriser, and wide enough that the
// device's pictures, drawn with real fonts, fit a short title in it.
CGSize intrinsicContentSize(UILabel* self, SEL) {
    // Going through the getter rather than the field gives a size even when no font was set.
    double size = send<double>(font(self, nullptr), "pointSize");
    // Five characters at 17 points give 5 * 17 * 0.6 = 51 wide and 17 * 1.2 = 20.4 high. Empty
    // text gives zero for both, and numberOfLines has no influence.
    double characters = static_cast<double>(ns::text(self->text.get()).size());
    return CGSize{characters * size * 0.6, characters > 0 ? size * 1.2 : 0};
}

id description(UILabel* self, SEL) {
    return ns::format("<UILabel: %p; frame = (%g %g; %g %g); text = '%s'%s>", static_cast<void*>(self),
                      self->frame.origin.x, self->frame.origin.y, self->frame.size.width, self->frame.size.height,
                      ns::text(self->text.get()).c_str(), self->enabled ? "" : "; disabled");
}

}  // namespace

namespace uikit {
id effectiveTextColor(id label) {
    // Grey wins over a colour set on the label. The stored colour is left alone, so it shows again
    // once the label is enabled.
    if (!send<bool>(label, "isEnabled")) return send<id>(objc::cls("UIColor"), "grayColor");
    return send<id>(label, "textColor");
}
}  // namespace uikit

namespace uikit::detail {
void registerLabel() {
    objc::ClassBuilder<UILabel>("UILabel", "UIView")
        .method("text", text)
        .method("setText:", setText)
        .method("font", font)
        .method("setFont:", setFont)
        .method("textColor", textColor)
        .method("setTextColor:", setTextColor)
        .method("textAlignment", textAlignment)
        .method("setTextAlignment:", setTextAlignment)
        .method("numberOfLines", numberOfLines)
        .method("setNumberOfLines:", setNumberOfLines)
        .method("isEnabled", isEnabled)
        .method("enabled", isEnabled)
        .method("setEnabled:", setEnabled)
        .method("adjustsFontSizeToFitWidth", adjustsFontSizeToFitWidth)
        .method("setAdjustsFontSizeToFitWidth:", setAdjustsFontSizeToFitWidth)
        .method("minimumScaleFactor", minimumScaleFactor)
        .method("setMinimumScaleFactor:", setMinimumScaleFactor)
        .method("intrinsicContentSize", intrinsicContentSize)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
