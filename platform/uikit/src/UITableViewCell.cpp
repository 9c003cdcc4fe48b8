// UITableViewCell. Labels go straight into the cell, in front of its content
// view, and are placed at every layout pass: title at the leading side, detail
// at the trailing side (value 1) or below the title (subtitle).
#include "UIKit/UITableViewCell.h"

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/UIFont.h"
#include "objc/define.h"

namespace {

using objc::send;

// Builds a table row out of UIView parts and registers it as a class. Every initializer ends in
// initWithFrame:, which makes the content view; labels and image view appear only when their
// getters are first called. Those getters and setAccessoryView: mark the cell, and the next layout
// pass places whatever exists by then, reading the fields directly. A tap travels up the
// superviews to the table, which does the selecting. Registration has to run before the first cell
// is made, since gCellClass is what the calls to super start from.
Class gCellClass = nullptr;

constexpr double kSideMargin = 16;
constexpr double kAccessoryGap = 8;

// Goes through the initWithFrame: message, so a subclass that overrides only that method is still
// set up. The style is stored after it returns, so an override of initWithFrame: does not see the
// requested style yet.
id initWithStyle(UITableViewCell* self, SEL, NSInteger style, id reuseIdentifier) {
    id cell = send<id>(self, "initWithFrame:", CGRectMake(0, 0, 320, 44));
    if (!cell) return nil;
    auto* c = objc::storage<UITableViewCell>(cell);
    c->style = style;
    // copy hands over a reference that is already owned, so it is adopted. The copy also keeps the
    // identifier fixed if the caller passed a mutable string and changes it later.
    c->reuseIdentifier = objc::adopt(send<id>(reuseIdentifier, "copy"));
    return cell;
}

id initWithFrame(UITableViewCell* self, SEL cmd, CGRect frame) {
    // The lookup starts above gCellClass, not above the object's own class; otherwise an instance
    // of a subclass would come back here without end.
    id cell = objc::sendSuper<id>(self, gCellClass, cmd, frame);
    if (!cell) return nil;
    auto* c = objc::storage<UITableViewCell>(cell);
    // Added before any label can exist, which is what puts the labels in front of it. Its origin
    // is zero because it is in the cell's own coordinates, whatever the origin of the frame.
    c->contentView = objc::adopt(objc::storage<UIView>(
        send<id>(objc::alloc("UIView"), "initWithFrame:", CGRectMake(0, 0, frame.size.width, frame.size.height))));
    send(cell, "addSubview:", static_cast<id>(c->contentView.get()));
    return cell;
}

// Returns a reference the caller must adopt; the subview list holds another of its own. The frame
// stays zero until layoutSubviews gives the label its place.
id makeLabel(UITableViewCell* self, double fontSize) {
    id label = send<id>(objc::alloc("UILabel"), "initWithFrame:", CGRectZero);
    send(label, "setFont:", uikit::systemFont(fontSize));
    send(self, "addSubview:", label);
    return label;
}

id textLabel(UITableViewCell* self, SEL) {
    // Made on first request and kept, so repeated calls return the same label.
    if (!self->textLabel) {
        self->textLabel = objc::adopt(makeLabel(self, 17));
        send(self, "setNeedsLayout");
    }
    return self->textLabel.get();
}

// The default style has no detail label, as on the phone.
id detailTextLabel(UITableViewCell* self, SEL) {
    if (self->style == 0) return nil;
    if (!self->detailTextLabel) {
        // The size is chosen once, when the label is made: 12 for style 3, and 17 for the others
        // that reach this line.
        self->detailTextLabel = objc::adopt(makeLabel(self, self->style == 3 ? 12 : 17));
        if (self->style == 1) {
            send(self->detailTextLabel.get(), "setTextAlignment:", NSInteger(2));
            send(self->detailTextLabel.get(), "setTextColor:", send<id>(objc::cls("UIColor"), "systemGrayColor"));
        }
        send(self, "setNeedsLayout");
    }
    return self->detailTextLabel.get();
}

id imageView(UITableViewCell* self, SEL) {
    if (!self->imageView) {
        self->imageView = objc::adopt(send<id>(objc::alloc("UIImageView"), "initWithFrame:", CGRectZero));
        send(self, "addSubview:", self->imageView.get());
    }
    return self->imageView.get();
}

id contentView(UITableViewCell* self, SEL) { return self->contentView.get(); }
id reuseIdentifier(UITableViewCell* self, SEL) { return self->reuseIdentifier.get(); }
NSInteger style(UITableViewCell* self, SEL) { return self->style; }

id accessoryView(UITableViewCell* self, SEL) { return self->accessoryView.get(); }
void setAccessoryView(UITableViewCell* self, SEL, id view) {
    // Setting the same view again, or nil over nil, costs no change to the tree and no layout
    // pass.
    if (view == self->accessoryView.get()) return;
    // The old accessory may have been moved to another parent in the meantime; then it is no
    // longer this cell's to remove.
    if (self->accessoryView && send<id>(self->accessoryView.get(), "superview") == self) {
        send(self->accessoryView.get(), "removeFromSuperview");
    }
    self->accessoryView.reset(view);
    if (view) send(self, "addSubview:", view);
    send(self, "setNeedsLayout");
}
NSInteger accessoryType(UITableViewCell* self, SEL) { return self->accessoryType; }
void setAccessoryType(UITableViewCell* self, SEL, NSInteger type) { self->accessoryType = type; }
NSInteger selectionStyle(UITableViewCell* self, SEL) { return self->selectionStyle; }
void setSelectionStyle(UITableViewCell* self, SEL, NSInteger style) { self->selectionStyle = style; }
bool isSelected(UITableViewCell* self, SEL) { return self->selected; }
void setSelected(UITableViewCell* self, SEL, bool selected) { self->selected = selected; }
// The animated flag is ignored. Sending setSelected: lets a subclass that overrides the plain
// setter see both forms.
void setSelectedAnimated(UITableViewCell* self, SEL, bool selected, bool) { send(self, "setSelected:", selected); }
bool isHighlighted(UITableViewCell* self, SEL) { return self->highlighted; }
void setHighlighted(UITableViewCell* self, SEL, bool highlighted) { self->highlighted = highlighted; }
// An empty hook: it gives subclasses something to override, and a super call somewhere to land.
void prepareForReuse(UITableViewCell*, SEL) {}

void layoutSubviews(UITableViewCell* self, SEL cmd) {
    objc::sendSuper(self, gCellClass, cmd);
    CGSize size = self->frame.size;
    if (self->contentView) send(self->contentView.get(), "setFrame:", CGRectMake(0, 0, size.width, size.height));
    double trailing = size.width - kSideMargin;
    // The accessory keeps its own size and is centred vertically. A 20 by 20 one in a 320 by 44
    // cell goes to x 284, y 12, and the labels must then end at 276.
    if (id accessory = self->accessoryView.get()) {
        CGRect f = send<CGRect>(accessory, "frame");
        f.origin = {trailing - f.size.width, (size.height - f.size.height) / 2};
        send(accessory, "setFrame:", f);
        trailing = f.origin.x - kAccessoryGap;
    }
    // Without an accessory a 320 wide cell leaves 288 for text. A cell narrower than both margins
    // would give a negative width, so it stops at zero.
    double width = std::max(0.0, trailing - kSideMargin);
    // Read from the fields, because the getters would create labels nobody asked for and mark the
    // cell again during its own pass.
    id title = self->textLabel.get();
    id detail = self->detailTextLabel.get();
    // The title keeps the upper 60 percent even when there is no detail label. At a height of 44
    // that is 26.4 for the title and 17.6 for the detail.
    if (self->style == 3) {
        if (title) send(title, "setFrame:", CGRectMake(kSideMargin, 0, width, size.height * 0.6));
        if (detail) send(detail, "setFrame:", CGRectMake(kSideMargin, size.height * 0.6, width, size.height * 0.4));
    } else if (detail) {
        // Title and detail get equal halves: of 288 points each takes 144, and the detail starts
        // at x 160.
        if (title) send(title, "setFrame:", CGRectMake(kSideMargin, 0, width / 2, size.height));
        send(detail, "setFrame:", CGRectMake(kSideMargin + width / 2, 0, width / 2, size.height));
    } else if (title) {
        send(title, "setFrame:", CGRectMake(kSideMargin, 0, width, size.height));
    }
}

// The touch driver's tap. A cell that takes no touches never gets here: hit
// testing passes it by.
void handleTap(UITableViewCell* self, SEL) {
    // Still checked for callers that send _handleTap directly, without a hit test.
    if (!self->userInteractionEnabled) return;
    // The table need not be the direct superview. The nearest one wins, and a cell outside any
    // table ignores the tap.
    for (UIView* view = self->superview; view; view = view->superview) {
        if (uikit::isKindOf(view, "UITableView")) {
            send(view, "_selectRowOfCell:", static_cast<id>(self));
            return;
        }
    }
}

id description(UITableViewCell* self, SEL) {
    // The text comes from the field rather than the getter, so describing a cell does not add a
    // label to it.
    return ns::format("<%s: %p; frame = (%g %g; %g %g); text = '%s'%s>", object_getClassName(self),
                      static_cast<void*>(self), self->frame.origin.x, self->frame.origin.y, self->frame.size.width,
                      self->frame.size.height, ns::text(send<id>(self->textLabel.get(), "text")).c_str(),
                      self->userInteractionEnabled ? "" : "; userInteractionEnabled = NO");
}

}  // namespace

namespace uikit::detail {
// UIView has to be registered before this runs, as it is named as the superclass. The
// initWithFrame:, layoutSubviews and description given here replace UIView's versions for cells.
void registerTableViewCell() {
    gCellClass = objc::ClassBuilder<UITableViewCell>("UITableViewCell", "UIView")
                     .method("initWithStyle:reuseIdentifier:", initWithStyle)
                     .method("initWithFrame:", initWithFrame)
                     .method("textLabel", textLabel)
                     .method("detailTextLabel", detailTextLabel)
                     .method("imageView", imageView)
                     .method("contentView", contentView)
                     .method("reuseIdentifier", reuseIdentifier)
                     .method("style", style)
                     .method("accessoryView", accessoryView)
                     .method("setAccessoryView:", setAccessoryView)
                     .method("accessoryType", accessoryType)
                     .method("setAccessoryType:", setAccessoryType)
                     .method("selectionStyle", selectionStyle)
                     .method("setSelectionStyle:", setSelectionStyle)
                     .method("isSelected", isSelected)
                     .method("setSelected:", setSelected)
                     .method("setSelected:animated:", setSelectedAnimated)
                     .method("isHighlighted", isHighlighted)
                     .method("setHighlighted:", setHighlighted)
                     .method("prepareForReuse", prepareForReuse)
                     .method("layoutSubviews", layoutSubviews)
                     .method("_handleTap", handleTap)
                     .method("description", description)
                     .registerClass();
}
}  // namespace uikit::detail
