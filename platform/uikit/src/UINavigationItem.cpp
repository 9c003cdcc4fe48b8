// UINavigationItem: the title, title view and bar button items that a view
// controller shows in the navigation bar. The items themselves belong to
// UIBarButtonItem; the navigation item only keeps them.
#include "CoreClasses.h"
#include "UIKit/UINavigationItem.h"
#include "objc/define.h"

namespace {

id initWithTitle(UINavigationItem* self, SEL, id title) {
    id me = objc::send<id>(self, "init");
    if (me) static_cast<UINavigationItem*>(me)->title.reset(title);
    return me;
}
id title(UINavigationItem* self, SEL) { return self->title; }
void setTitle(UINavigationItem* self, SEL, id value) { self->title.reset(value); }
id titleView(UINavigationItem* self, SEL) { return self->titleView; }
void setTitleView(UINavigationItem* self, SEL, id value) { self->titleView.reset(value); }
id rightBarButtonItem(UINavigationItem* self, SEL) { return self->rightBarButtonItem; }
void setRightBarButtonItem(UINavigationItem* self, SEL, id value) { self->rightBarButtonItem.reset(value); }
void setRightBarButtonItemAnimated(UINavigationItem* self, SEL, id value, bool) {
    self->rightBarButtonItem.reset(value);
}
id leftBarButtonItem(UINavigationItem* self, SEL) { return self->leftBarButtonItem; }
void setLeftBarButtonItem(UINavigationItem* self, SEL, id value) { self->leftBarButtonItem.reset(value); }

}  // namespace

namespace uikit::detail {
void registerNavigationItem() {
    objc::ClassBuilder<UINavigationItem>("UINavigationItem", "NSObject")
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
