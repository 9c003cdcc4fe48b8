// UIBarItem and UIBarButtonItem.
#include "UIKit/UIBarButtonItem.h"

#include <cstring>

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Stores what a bar item shows and what it does when tapped, and exposes both as Objective-C
// properties. Each initializer runs the superclass's init and then fills in only the fields it was
// given. tapBarButtonItem performs the tap: it asks the item for its state, target and action by
// message and sends the action. registerBarButtonItem ties the functions to their selectors.
id title(UIBarItem* self, SEL) { return self->title.get(); }
// Takes a copy, so a mutable string changed later by the caller does not alter the title. The copy
// is already owned, hence adopt instead of reset.
void setTitle(UIBarItem* self, SEL, id title) { self->title = objc::adopt(send<id>(title, "copy")); }
id image(UIBarItem* self, SEL) { return self->image.get(); }
void setImage(UIBarItem* self, SEL, id image) { self->image.reset(image); }
bool isEnabled(UIBarItem* self, SEL) { return self->enabled; }
void setEnabled(UIBarItem* self, SEL, bool enabled) { self->enabled = enabled; }
NSInteger tag(UIBarItem* self, SEL) { return self->tag; }
void setTag(UIBarItem* self, SEL, NSInteger tag) { self->tag = tag; }

// The class is named outright in the super call rather than taken from the object. For an instance
// of a subclass, the object's own class would lead back to this method and loop.
id initWithTitle(UIBarButtonItem* self, SEL, id title, NSInteger style, id target, SEL action) {
    // The result replaces self because init may answer a different object, or nil, which ends the
    // setup.
    self = objc::storage<UIBarButtonItem>(objc::sendSuper<id>(self, objc_getClass("UIBarButtonItem"), "init"));
    if (!self) return nil;
    // Goes through the setter so the title is copied here as well; the setter does not use its
    // selector argument, so null will do.
    setTitle(self, nullptr, title);
    self->style = style;
    self->target.reset(target);
    self->action = action;
    return self;
}

id initWithImage(UIBarButtonItem* self, SEL, id image, NSInteger style, id target, SEL action) {
    self = objc::storage<UIBarButtonItem>(objc::sendSuper<id>(self, objc_getClass("UIBarButtonItem"), "init"));
    if (!self) return nil;
    self->image.reset(image);
    self->style = style;
    self->target.reset(target);
    self->action = action;
    return self;
}

// Only the number of the system item is recorded; no title or image is made from it here, and the
// style is left as it was.
id initWithSystemItem(UIBarButtonItem* self, SEL, NSInteger systemItem, id target, SEL action) {
    self = objc::storage<UIBarButtonItem>(objc::sendSuper<id>(self, objc_getClass("UIBarButtonItem"), "init"));
    if (!self) return nil;
    self->systemItem = systemItem;
    self->target.reset(target);
    self->action = action;
    return self;
}

// Sets no target or action, so tapBarButtonItem answers false for such an item until both have
// been assigned.
id initWithCustomView(UIBarButtonItem* self, SEL, id view) {
    self = objc::storage<UIBarButtonItem>(objc::sendSuper<id>(self, objc_getClass("UIBarButtonItem"), "init"));
    if (!self) return nil;
    self->customView.reset(view);
    return self;
}

NSInteger style(UIBarButtonItem* self, SEL) { return self->style; }
void setStyle(UIBarButtonItem* self, SEL, NSInteger style) { self->style = style; }
id target(UIBarButtonItem* self, SEL) { return self->target.get(); }
void setTarget(UIBarButtonItem* self, SEL, id target) { self->target.reset(target); }
SEL action(UIBarButtonItem* self, SEL) { return self->action; }
void setAction(UIBarButtonItem* self, SEL, SEL action) { self->action = action; }
id customView(UIBarButtonItem* self, SEL) { return self->customView.get(); }
void setCustomView(UIBarButtonItem* self, SEL, id view) { self->customView.reset(view); }
double width(UIBarButtonItem* self, SEL) { return self->width; }
void setWidth(UIBarButtonItem* self, SEL, double width) { self->width = width; }

id description(UIBarButtonItem* self, SEL) {
    // The action is tested first so that an item without one prints (null) instead of passing a
    // null selector on for its name.
    return ns::format("<UIBarButtonItem: %p; title = %@; action = %s>", static_cast<void*>(self), self->title.get(),
                      self->action ? sel_getName(self->action) : "(null)");
}

}  // namespace

namespace uikit {

// Answers whether an action was sent, not what came of it. A missing or disabled item, or one
// without a target or an action, gives false and sends nothing. The values are read by message, so
// a subclass that overrides the getters is respected.
bool tapBarButtonItem(id item) {
    if (!item || !send<bool>(item, "isEnabled")) return false;
    id target = send<id>(item, "target");
    SEL action = send<SEL>(item, "action");
    if (!target || !action) return false;
    const char* name = sel_getName(action);
    // A colon in the selector means it takes an argument: "save:" receives the item as its sender,
    // while "save" is sent alone.
    if (std::strchr(name, ':')) {
        send<void>(target, action, item);
    } else {
        send<void>(target, action);
    }
    return true;
}

}  // namespace uikit

namespace uikit::detail {
// UIBarItem is registered first because UIBarButtonItem names it as its superclass. The enabled
// flag answers to both "isEnabled" and "enabled" through the same function.
void registerBarButtonItem() {
    objc::ClassBuilder<UIBarItem>("UIBarItem", "NSObject")
        .method("title", title)
        .method("setTitle:", setTitle)
        .method("image", image)
        .method("setImage:", setImage)
        .method("isEnabled", isEnabled)
        .method("enabled", isEnabled)
        .method("setEnabled:", setEnabled)
        .method("tag", tag)
        .method("setTag:", setTag)
        .registerClass();
    objc::ClassBuilder<UIBarButtonItem>("UIBarButtonItem", "UIBarItem")
        .method("initWithTitle:style:target:action:", initWithTitle)
        .method("initWithImage:style:target:action:", initWithImage)
        .method("initWithBarButtonSystemItem:target:action:", initWithSystemItem)
        .method("initWithCustomView:", initWithCustomView)
        .method("style", style)
        .method("setStyle:", setStyle)
        .method("target", target)
        .method("setTarget:", setTarget)
        .method("action", action)
        .method("setAction:", setAction)
        .method("customView", customView)
        .method("setCustomView:", setCustomView)
        .method("width", width)
        .method("setWidth:", setWidth)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
