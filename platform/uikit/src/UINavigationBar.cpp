// UINavigationBar: the bar across the top of a navigation controller's view.
// It shows the navigation item of the top view controller, as the phone's bar
// does: the item's title view (or a label with its title) centred in the bar,
// the left bar button item at the leading side and the right one at the
// trailing side. The bar owns the views it makes for the items and hosts the
// title view as a subview while the item is shown; a change of the item marks
// the bar for layout, and the next pass places everything again.
#include <algorithm>

#include "CoreClasses.h"
#include "Foundation/NSString.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationItem.h"
#include "objc/define.h"

using objc::send;

// What the bar shows, beyond the public storage.
struct NavigationBarContent : UINavigationBar {
    objc::Strong<> item;       // the navigation item shown
    objc::Strong<> titleView;  // the view standing in the middle: the item's own, or titleLabel
    objc::Strong<> titleLabel; // made by the bar for an item without a title view
    objc::Strong<> leadingItem, trailingItem;  // the bar button items shown
    objc::Strong<> leadingView, trailingView;  // the views standing for them
};

namespace {

constexpr double kSideMargin = 16;  // from the bar's edges to the bar button items
constexpr double kSpacing = 8;      // between a bar button item and the title

NavigationBarContent* content(id bar) { return objc::storage<NavigationBarContent>(bar); }

bool prefersLargeTitles(UINavigationBar* self, SEL) { return self->prefersLargeTitles; }
void setPrefersLargeTitles(UINavigationBar* self, SEL, bool value) { self->prefersLargeTitles = value; }
id topItem(UINavigationBar* self, SEL) { return content(self)->item.get(); }

void removeIfHosted(id bar, const objc::Strong<>& view) {
    if (view && send<id>(view.get(), "superview") == bar) send(view.get(), "removeFromSuperview");
}

// The view that stands for a bar button item: its custom view, or a label with its title.
objc::Strong<> viewForItem(id item) {
    if (id custom = objc::storage<UIBarButtonItem>(item)->customView.get()) return objc::retain(custom);
    objc::Strong<> label = objc::adopt(send<id>(objc::alloc("UILabel"), "initWithFrame:", CGRectZero));
    send(label.get(), "setText:", send<id>(item, "title"));
    send(label.get(), "setFont:", send<id>(objc::cls("UIFont"), "systemFontOfSize:", 17.0));
    CGSize size = send<CGSize>(label.get(), "intrinsicContentSize");
    send(label.get(), "setFrame:", CGRectMake(0, 0, size.width, size.height));
    return label;
}

// Shows `item` at one side: makes (or keeps) the view for it and hosts it.
void showSideItem(id bar, id item, objc::Strong<>& shownItem, objc::Strong<>& shownView) {
    if (!uikit::isKindOf(item, "UIBarButtonItem")) item = nil;  // nothing else has a place in the bar
    if (item != shownItem.get()) {
        removeIfHosted(bar, shownView);
        shownItem.reset(item);
        shownView = item ? viewForItem(item) : objc::Strong<>();
    }
    if (shownView && send<id>(shownView.get(), "superview") != bar) send(bar, "addSubview:", shownView.get());
}

void showTitle(NavigationBarContent* self, id item) {
    id bar = static_cast<id>(self);
    id wanted = send<id>(item, "titleView");
    if (!wanted && item) {
        if (!self->titleLabel) {
            self->titleLabel = objc::adopt(send<id>(objc::alloc("UILabel"), "initWithFrame:", CGRectZero));
            send(self->titleLabel.get(), "setFont:", send<id>(objc::cls("UIFont"), "boldSystemFontOfSize:", 17.0));
            send(self->titleLabel.get(), "setTextAlignment:", NSInteger(1));
        }
        send(self->titleLabel.get(), "setText:", send<id>(item, "title"));
        wanted = self->titleLabel.get();
    }
    if (wanted != self->titleView.get()) {
        removeIfHosted(bar, self->titleView);
        self->titleView.reset(wanted);
    }
    if (wanted && send<id>(wanted, "superview") != bar) send(bar, "addSubview:", wanted);
}

// Width taken at one side: the margin, the item's view and the space before the title.
double sideExtent(const objc::Strong<>& view) {
    if (!view) return kSideMargin;
    return kSideMargin + send<CGRect>(view.get(), "frame").size.width + kSpacing;
}

void layoutSubviews(UINavigationBar* me, SEL) {
    NavigationBarContent* self = content(me);
    id bar = static_cast<id>(me);
    id item = self->item.get();
    showTitle(self, item);
    showSideItem(bar, send<id>(item, "leftBarButtonItem"), self->leadingItem, self->leadingView);
    showSideItem(bar, send<id>(item, "rightBarButtonItem"), self->trailingItem, self->trailingView);

    CGRect area = uikit::bounds(bar);
    const bool rightToLeft = uikit::layoutDirection() == 1;
    auto place = [&](id view, bool leading) {
        CGSize size = send<CGRect>(view, "frame").size;
        bool atLeft = leading != rightToLeft;
        double x = atLeft ? kSideMargin : area.size.width - kSideMargin - size.width;
        send(view, "setFrame:", CGRectMake(x, (area.size.height - size.height) / 2, size.width, size.height));
    };
    if (self->leadingView) place(self->leadingView.get(), true);
    if (self->trailingView) place(self->trailingView.get(), false);

    if (id title = self->titleView.get()) {
        // Centred in the bar, clear of the items on both sides.
        double side = std::max(sideExtent(self->leadingView), sideExtent(self->trailingView));
        double available = std::max(0.0, area.size.width - 2 * side);
        CGSize size = send<CGRect>(title, "frame").size;
        if (title == self->titleLabel.get()) size = send<CGSize>(title, "intrinsicContentSize");
        // A title view without a size of its own takes the whole middle.
        if (size.width <= 0 || size.height <= 0) size = CGSizeMake(available, area.size.height);
        size.width = std::min(size.width, available);
        size.height = std::min(size.height, area.size.height);
        send(title, "setFrame:",
             CGRectMake((area.size.width - size.width) / 2, (area.size.height - size.height) / 2, size.width,
                        size.height));
    }
}

}  // namespace

namespace uikit::detail {

void showNavigationItem(id bar, id item) {
    NavigationBarContent* self = content(bar);
    if (item == self->item.get()) return;
    if (self->item) setBarOfNavigationItem(self->item.get(), nil);
    self->item.reset(item);
    if (item) setBarOfNavigationItem(item, bar);
    send(bar, "setNeedsLayout");
}

void registerNavigationBar() {
    objc::ClassBuilder<NavigationBarContent>("UINavigationBar", "UIView")
        .method("prefersLargeTitles", prefersLargeTitles)
        .method("setPrefersLargeTitles:", setPrefersLargeTitles)
        .method("topItem", topItem)
        .method("layoutSubviews", layoutSubviews)
        .registerClass();
}

}  // namespace uikit::detail
