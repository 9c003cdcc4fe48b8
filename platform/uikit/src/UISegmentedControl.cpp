// UISegmentedControl: a row of titled segments, at most one selected.
#include <algorithm>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/UIControl.h"
#include "objc/define.h"

namespace {

using objc::send;

// The phone's segments are as wide as the widest title needs (its text at
// 13 points, about half an em a character, plus padding) and 32 points high.
constexpr double kSegmentHeight = 32;
constexpr double kSegmentPadding = 24;
constexpr double kSegmentMinimumWidth = 44;

CGSize fittingSize(UISegmentedControl* self) {
    double widest = 0;
    for (auto& title : self->titles)
        widest = std::max(widest, double(ns::text(title.get()).size()) * 13 * 0.55 + kSegmentPadding);
    return CGSizeMake(double(self->titles.size()) * std::max(widest, kSegmentMinimumWidth), kSegmentHeight);
}

// As on the phone, a control made from its items comes sized to fit them.
id initWithItems(UISegmentedControl* self, SEL, id items) {
    id control = send<id>(self, OBJC_SEL("initWithFrame:"), CGRectZero);
    if (!control) return nil;
    auto* s = objc::storage<UISegmentedControl>(control);
    for (id item : ns::items(items)) s->titles.push_back(objc::retain(item));
    if (!s->titles.empty()) send(control, OBJC_SEL("setFrame:"), CGRect{CGPointZero, fittingSize(s)});
    return control;
}

CGSize intrinsicContentSize(UISegmentedControl* self, SEL) { return fittingSize(self); }

NSInteger selectedSegmentIndex(UISegmentedControl* self, SEL) { return self->selectedSegmentIndex; }
// Anything out of range clears the selection (-1), rather than pointing past the segments.
void setSelectedSegmentIndex(UISegmentedControl* self, SEL, NSInteger index) {
    bool inRange = index >= 0 && index < static_cast<NSInteger>(self->titles.size());
    self->selectedSegmentIndex = inRange ? index : -1;
}
NSUInteger numberOfSegments(UISegmentedControl* self, SEL) { return self->titles.size(); }
id titleForSegmentAtIndex(UISegmentedControl* self, SEL, NSUInteger index) {
    return index < self->titles.size() ? self->titles[index].get() : nil;
}
void setTitleForSegmentAtIndex(UISegmentedControl* self, SEL, id title, NSUInteger index) {
    if (index < self->titles.size()) self->titles[index].reset(title);
}
void insertSegmentWithTitle(UISegmentedControl* self, SEL, id title, NSUInteger index, bool) {
    if (index > self->titles.size()) index = self->titles.size();
    self->titles.insert(self->titles.begin() + static_cast<std::ptrdiff_t>(index), objc::retain(title));
    if (self->selectedSegmentIndex >= static_cast<NSInteger>(index)) ++self->selectedSegmentIndex;
}
void removeAllSegments(UISegmentedControl* self, SEL) {
    self->titles.clear();
    self->selectedSegmentIndex = -1;
}

}  // namespace

namespace uikit {
bool selectSegment(id control, NSInteger index) {
    if (!control || !send<bool>(control, OBJC_SEL("isEnabled"))) return false;
    send(control, OBJC_SEL("setSelectedSegmentIndex:"), index);
    send(control, OBJC_SEL("sendActionsForControlEvents:"), kControlEventValueChanged);
    return true;
}
}  // namespace uikit

namespace uikit::detail {
void registerSegmentedControl() {
    objc::ClassBuilder<UISegmentedControl>("UISegmentedControl", "UIControl")
        .method("initWithItems:", initWithItems)
        .method("selectedSegmentIndex", selectedSegmentIndex)
        .method("setSelectedSegmentIndex:", setSelectedSegmentIndex)
        .method("numberOfSegments", numberOfSegments)
        .method("titleForSegmentAtIndex:", titleForSegmentAtIndex)
        .method("setTitle:forSegmentAtIndex:", setTitleForSegmentAtIndex)
        .method("insertSegmentWithTitle:atIndex:animated:", insertSegmentWithTitle)
        .method("removeAllSegments", removeAllSegments)
        .method("intrinsicContentSize", intrinsicContentSize)
        .registerClass();
}
}  // namespace uikit::detail
