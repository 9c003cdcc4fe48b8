// UINavigationItem: the title, title view and bar button items that a view
// controller shows in the navigation bar. The items themselves belong to
// UIBarButtonItem; the navigation item only keeps them.
#include "CoreClasses.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/WeakReference.h"
#include "objc/define.h"

// The bar that shows the item, so that a change of the item reaches it: the
// bar lays out again at the next pass.
struct NavigationItemContent : UINavigationItem {
    uikit::WeakReference bar;
};

namespace {

void changed(UINavigationItem* self) {
    if (id bar = static_cast<NavigationItemContent*>(self)->bar.get()) objc::send(bar, "setNeedsLayout");
}

id initWithTitle(UINavigationItem* self, SEL, id title) {
    id me = objc::send<id>(self, "init");
    if (me) static_cast<UINavigationItem*>(me)->title.reset(title);
    return me;
}
id title(UINavigationItem* self, SEL) { return self->title; }
void setTitle(UINavigationItem* self, SEL, id value) {
    self->title.reset(value);
    changed(self);
}
id titleView(UINavigationItem* self, SEL) { return self->titleView; }
void setTitleView(UINavigationItem* self, SEL, id value) {
    self->titleView.reset(value);
    changed(self);
}
id rightBarButtonItem(UINavigationItem* self, SEL) { return self->rightBarButtonItem; }
void setRightBarButtonItem(UINavigationItem* self, SEL, id value) {
    self->rightBarButtonItem.reset(value);
    changed(self);
}
void setRightBarButtonItemAnimated(UINavigationItem* self, SEL, id value, bool) {
    setRightBarButtonItem(self, nullptr, value);
}
id leftBarButtonItem(UINavigationItem* self, SEL) { return self->leftBarButtonItem; }
void setLeftBarButtonItem(UINavigationItem* self, SEL, id value) {
    self->leftBarButtonItem.reset(value);
    changed(self);
}

}  // namespace

namespace uikit::detail {
void setBarOfNavigationItem(id item, id bar) { objc::storage<NavigationItemContent>(item)->bar.reset(bar); }

void registerNavigationItem() {
    objc::ClassBuilder<NavigationItemContent>("UINavigationItem", "NSObject")
        .method("initWithTitle:", initWithTitle)
        .method("title", title)
        .method("setTitle:", setTitle)
        .method("titleView", titleView)
        .method("setTitleView:", setTitleView)
        .method("rightBarButtonItem", rightBarButtonItem)
        .method("setRightBarButtonItem:", setRightBarButtonItem)
        .method("setRightBarButtonItem:animated:", setRightBarButtonItemAnimated)
        .method("leftBarButtonItem", leftBarButtonItem)
        .method("setLeftBarButtonItem:", setLeftBarButtonItem)
        .property("titleView", "T@\"UIView\",&,N")
        .registerClass();
}
}  // namespace uikit::detail
