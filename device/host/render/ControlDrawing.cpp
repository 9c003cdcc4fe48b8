// The controls of settings rows as the phone draws them: the switch (its
// fixed 51 × 31 track and knob), the segmented control, the slider and the
// text field. A disabled control draws fainter, which is how a greyed-out
// row reads on the phone.
#include <algorithm>
#include <cmath>

#include "Drawing.h"
#include "UIKit/UIControl.h"

namespace host::render {

namespace {

constexpr double kSwitchWidth = 51, kSwitchHeight = 31, kKnobInset = 2;
constexpr double kSegmentFontSize = 13;
constexpr double kSliderThumb = 28, kSliderTrack = 4;

// Draws at the fixed size from the view's corner, whatever the frame; only the on state moves the
// knob.
void drawSwitch(Context& context, UISwitch* control) {
    Canvas& canvas = context.canvas;
    const double radius = kSwitchHeight / 2;
    const Colour on = colourOf(control->onTintColor, palette::kSystemGreen);
    canvas.fillRoundedRect(0, 0, kSwitchWidth, kSwitchHeight, radius, control->on ? on : palette::kFill);
    const double knob = kSwitchHeight - 2 * kKnobInset;
    // The knob is 31 - 4 = 27 across, so its centre is at 51 - 2 - 13.5 = 35.5 when on and at 15.5
    // when off.
    const double cx = control->on ? kSwitchWidth - kKnobInset - knob / 2 : kKnobInset + knob / 2;
    canvas.shadowCircle(cx, radius + 1, knob / 2, 2, Colour{0, 0, 0, 0.14});
    canvas.fillCircle(cx, radius, knob / 2, palette::kWhite);
}

void drawSegments(Context& context, UISegmentedControl* control, CGSize size) {
    Canvas& canvas = context.canvas;
    const std::size_t count = control->titles.size();
    // The width is divided by the count below, so a control without titles has to stop here.
    if (count == 0 || size.width <= 0 || size.height <= 0) return;
    canvas.fillRoundedRect(0, 0, size.width, size.height, 8.9, palette::kFill);
    const double segment = size.width / double(count);
    const NSInteger selected = control->selectedSegmentIndex;
    // Thin dividers between segments that do not touch the selection.
    for (std::size_t i = 1; i < count; ++i) {
        // Divider i stands between segments i - 1 and i. With segment 1 of three selected, both
        // dividers are skipped.
        if (NSInteger(i) == selected || NSInteger(i) - 1 == selected) continue;
        canvas.fillRect(segment * double(i) - 0.5, size.height * 0.25, 1, size.height * 0.5,
                        Colour{142 / 255.0, 142 / 255.0, 147 / 255.0, 0.3});
    }
    // A negative index, or one past the last title, draws no white pill.
    if (selected >= 0 && std::size_t(selected) < count) {
        const double x = segment * double(selected) + 2;
        cairo_save(context.cr());
        // The same shape half a point lower in faint black, drawn first so that only its lower
        // edge shows as a shadow.
        canvas.fillRoundedRect(x, 2.5, segment - 4, size.height - 4, 7, Colour{0, 0, 0, 0.06});
        canvas.fillRoundedRect(x, 2, segment - 4, size.height - 4, 7, palette::kWhite);
        cairo_restore(context.cr());
    }
    for (std::size_t i = 0; i < count; ++i) {
        TextStyle style;
        style.size = kSegmentFontSize;
        style.bold = NSInteger(i) == selected;
        style.align = Align::Centre;
        style.colour = palette::kBlack;
        // Segments run right to left in a right-to-left app.
        const std::size_t slot = context.rightToLeft ? count - 1 - i : i;
        // Four points are kept free on each side, and a title too long for the rest ends in an
        // ellipsis, as the style keeps its default of one line.
        canvas.text(textOf(control->titles[i]), segment * double(slot) + 4, 0, segment - 8, size.height, style);
    }
}

void drawSlider(Context& context, UISlider* slider, CGSize size) {
    Canvas& canvas = context.canvas;
    // At the thumb's width or less there is no room to travel, and the distance below would be
    // zero or negative.
    if (size.width <= kSliderThumb) return;
    const double span = slider->maximumValue - slider->minimumValue;
    // An empty or reversed range counts as 0, which avoids dividing by zero; values outside the
    // range are held at its ends. 2.5 between 0 and 10 gives 0.25.
    const double fraction = span > 0 ? std::clamp((slider->value - slider->minimumValue) / span, 0.0, 1.0) : 0;
    const double travel = size.width - kSliderThumb;
    // The thumb's centre stays half a thumb from either end. At width 228 the travel is 200, so
    // 0.25 puts it at 14 + 50 = 64, or at 164 when running right to left.
    const double cx = kSliderThumb / 2 + travel * (context.rightToLeft ? 1 - fraction : fraction);
    const double cy = size.height / 2;
    canvas.fillRoundedRect(0, cy - kSliderTrack / 2, size.width, kSliderTrack, kSliderTrack / 2,
                           Colour{120 / 255.0, 120 / 255.0, 128 / 255.0, 0.2});
    // The tinted part runs from the end where the minimum lies to the thumb's centre, and the
    // thumb drawn later covers its inner end.
    const double filledFrom = context.rightToLeft ? cx : 0;
    const double filledTo = context.rightToLeft ? size.width : cx;
    canvas.fillRoundedRect(filledFrom, cy - kSliderTrack / 2, filledTo - filledFrom, kSliderTrack, kSliderTrack / 2,
                           tintOf(slider));
    canvas.shadowCircle(cx, cy + 2, kSliderThumb / 2, 3, Colour{0, 0, 0, 0.15});
    canvas.fillCircle(cx, cy, kSliderThumb / 2, palette::kWhite);
}

// Counts the characters of UTF-8 text, for the dots of a secure field.
std::size_t characters(const std::string& utf8) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte é counts
    // once. This counts code points: a separate combining accent gets a dot of its own.
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void drawTextField(Context& context, UITextField* field, CGSize size) {
    std::string text = textOf(field->text);
    TextStyle style = styleOf(field->font, 17);
    style.align = alignmentOf(field->textAlignment, context.rightToLeft);
    // The placeholder stands in for empty text and stays readable in a secure field, since only
    // entered text is turned into dots.
    if (text.empty()) {
        text = textOf(field->placeholder);
        style.colour = palette::kPlaceholder;
    } else {
        style.colour = colourOf(field->textColor, palette::kBlack);
        if (field->secureTextEntry) {
            std::string dots;
            for (std::size_t i = characters(text); i > 0; --i) dots += "\xE2\x80\xA2";  // •
            text = dots;
        }
    }
    // Canvas::text does not clip, so text taller than the field would otherwise run outside it.
    cairo_save(context.cr());
    cairo_rectangle(context.cr(), 0, 0, size.width, size.height);
    cairo_clip(context.cr());
    context.canvas.text(text, 0, 0, size.width, size.height, style);
    cairo_restore(context.cr());
}

}  // namespace

// Answers false for views that are not controls and for kinds of control without a drawing here,
// which leaves them to the generic parts.
bool drawControl(Context& context, UIView* view, CGSize size) {
    // This test has to come before the cast, which checks nothing itself.
    if (!uikit::isKindOf(view, "UIControl")) return false;
    auto* control = static_cast<UIControl*>(view);
    cairo_t* cr = context.cr();
    // A text field keeps its colours while disabled; the others fade.
    const bool faded = !control->enabled && !uikit::isKindOf(view, "UITextField");
    // The group collects the whole control offscreen, so it fades as one picture. Fading each
    // shape separately would let the track show through the knob. The helpers draw through the
    // same cairo context and so land in the group without knowing of it.
    if (faded) cairo_push_group(cr);
    bool drew = true;
    if (uikit::isKindOf(view, "UISwitch")) drawSwitch(context, static_cast<UISwitch*>(view));
    else if (uikit::isKindOf(view, "UISegmentedControl")) drawSegments(context, static_cast<UISegmentedControl*>(view), size);
    else if (uikit::isKindOf(view, "UISlider")) drawSlider(context, static_cast<UISlider*>(view), size);
    else if (uikit::isKindOf(view, "UITextField")) drawTextField(context, static_cast<UITextField*>(view), size);
    else drew = false;
    // Has to match the push above on every path, so the helpers' early returns come back here
    // first. If nothing was drawn, the group is empty and painting it adds nothing.
    if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, palette::kDisabledAlpha);
    }
    return drew;
}

}  // namespace host::render
