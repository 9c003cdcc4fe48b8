// UINavigationBar: the bar across the top of a navigation controller's view.
#include "CoreClasses.h"
#include "UIKit/UINavigationBar.h"
#include "objc/define.h"

namespace {
bool prefersLargeTitles(UINavigationBar* self, SEL) { return self->prefersLargeTitles; }
void setPrefersLargeTitles(UINavigationBar* self, SEL, bool value) { self->prefersLargeTitles = value; }
}  // namespace

namespace uikit::detail {
void registerNavigationBar() {
    objc::ClassBuilder<UINavigationBar>("UINavigationBar", "UIView")
        .method("prefersLargeTitles", prefersLargeTitles)
        .method("setPrefersLargeTitles:", setPrefersLargeTitles)
        .registerClass();
}
}  // namespace uikit::detail
