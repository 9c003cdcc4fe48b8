// UITextField: one line of editable text. The keyboard is not simulated; text
// arrives whole through uikit::enterText.
#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "objc/define.h"

namespace {

using objc::send;

// Keeps the text, look and editing state of a text field and reports edits as control events. One
// flag, editing, stands for both being edited and being first responder; becomeFirstResponder and
// resignFirstResponder are what change it, and they send the begin and end events. The enterText
// function plays a whole edit through the same messages: begin, set the text, report the change,
// end. A field without text reads as an empty string, not nil.
id text(UITextField* self, SEL) { return self->text ? self->text.get() : ns::string(""); }
// The copy protects the field from later changes to a mutable string. No event is sent here;
// enterText reports the change itself.
void setText(UITextField* self, SEL, id text) { self->text = objc::adopt(send<id>(text, "copy")); }
id placeholder(UITextField* self, SEL) { return self->placeholder.get(); }
void setPlaceholder(UITextField* self, SEL, id text) { self->placeholder = objc::adopt(send<id>(text, "copy")); }
id font(UITextField* self, SEL) {
    // The default is made at the first read and kept. Setting nil therefore brings the default
    // back at the next read.
    if (!self->font) self->font.reset(uikit::systemFont(17));
    return self->font.get();
}
void setFont(UITextField* self, SEL, id font) { self->font.reset(font); }
id textColor(UITextField* self, SEL) {
    if (!self->textColor) self->textColor.reset(send<id>(objc::cls("UIColor"), "blackColor"));
    return self->textColor.get();
}
void setTextColor(UITextField* self, SEL, id color) { self->textColor.reset(color); }
NSInteger textAlignment(UITextField* self, SEL) { return self->textAlignment; }
void setTextAlignment(UITextField* self, SEL, NSInteger alignment) { self->textAlignment = alignment; }
NSInteger keyboardType(UITextField* self, SEL) { return self->keyboardType; }
void setKeyboardType(UITextField* self, SEL, NSInteger type) { self->keyboardType = type; }
NSInteger clearButtonMode(UITextField* self, SEL) { return self->clearButtonMode; }
void setClearButtonMode(UITextField* self, SEL, NSInteger mode) { self->clearButtonMode = mode; }
bool isSecureTextEntry(UITextField* self, SEL) { return self->secureTextEntry; }
void setSecureTextEntry(UITextField* self, SEL, bool secure) { self->secureTextEntry = secure; }
bool isEditing(UITextField* self, SEL) { return self->editing; }
id delegate(UITextField* self, SEL) { return self->delegate.get(); }
void setDelegate(UITextField* self, SEL, id delegate) { self->delegate.reset(delegate); }

bool canBecomeFirstResponder(UITextField* self, SEL) { return self->enabled; }
bool becomeFirstResponder(UITextField* self, SEL) {
    // Tested here as well as in canBecomeFirstResponder, because callers such as enterText and
    // handleTap do not ask that first.
    if (!self->enabled) return false;
    if (!self->editing) {
        // Set before the event goes out, so an action that asks isEditing gets true, and one that
        // calls becomeFirstResponder again does not send a second begin event.
        self->editing = true;
        send(self, "sendActionsForControlEvents:", uikit::kControlEventEditingDidBegin);
    }
    return true;
}
bool resignFirstResponder(UITextField* self, SEL) {
    // A field that is not being edited still answers true, but sends nothing, so each end event
    // follows a begin.
    if (self->editing) {
        // Cleared before the callbacks, so resigning again from inside one of them does nothing.
        self->editing = false;
        send(self, "sendActionsForControlEvents:", uikit::kControlEventEditingDidEnd);
        // Looked up after the actions have run, so a delegate they replaced is not called. The
        // method is optional, hence the check.
        id delegate = self->delegate.get();
        if (objc::respondsTo(delegate, "textFieldDidEndEditing:")) send(delegate, "textFieldDidEndEditing:", static_cast<id>(self));
    }
    return true;
}
bool isFirstResponder(UITextField* self, SEL) { return self->editing; }

// A tap starts editing.
void handleTap(UITextField* self, SEL) { send<bool>(self, "becomeFirstResponder"); }

}  // namespace

namespace uikit {
// Returns false, with nothing changed or sent, for a nil or disabled field. A null text counts as
// empty and clears the field.
bool enterText(id textField, const char* text) {
    if (!textField || !send<bool>(textField, "isEnabled")) return false;
    // If the field was already being edited, no second begin event is sent, but the edit still
    // ends below.
    send<bool>(textField, "becomeFirstResponder");
    send(textField, "setText:", ns::string(text ? text : ""));
    // Must follow setText:, so that actions read the new text.
    send(textField, "sendActionsForControlEvents:", kControlEventEditingChanged);
    send<bool>(textField, "resignFirstResponder");
    return true;
}
}  // namespace uikit

namespace uikit::detail {
// The isEnabled and sendActionsForControlEvents: messages used above are not registered here; they
// are inherited through UIControl.
void registerTextField() {
    objc::ClassBuilder<UITextField>("UITextField", "UIControl")
        .method("text", text)
        .method("setText:", setText)
        .method("placeholder", placeholder)
        .method("setPlaceholder:", setPlaceholder)
        .method("font", font)
        .method("setFont:", setFont)
        .method("textColor", textColor)
        .method("setTextColor:", setTextColor)
        .method("textAlignment", textAlignment)
        .method("setTextAlignment:", setTextAlignment)
        .method("keyboardType", keyboardType)
        .method("setKeyboardType:", setKeyboardType)
        .method("clearButtonMode", clearButtonMode)
        .method("setClearButtonMode:", setClearButtonMode)
        .method("isSecureTextEntry", isSecureTextEntry)
        .method("setSecureTextEntry:", setSecureTextEntry)
        .method("isEditing", isEditing)
        .method("delegate", delegate)
        .method("setDelegate:", setDelegate)
        .method("canBecomeFirstResponder", canBecomeFirstResponder)
        .method("becomeFirstResponder", becomeFirstResponder)
        .method("resignFirstResponder", resignFirstResponder)
        .method("isFirstResponder", isFirstResponder)
        .method("_handleTap", handleTap)
        .registerClass();
}
}  // namespace uikit::detail
