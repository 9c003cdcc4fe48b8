// UITouch: where the finger is, in any view's coordinates.
#include "CoreClasses.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

namespace {
// Answers where a touch is by converting its stored root coordinates into those of the view asked
// for. Passing nil as the source marks the point as already in root space, and a nil view returns
// it unchanged. In a view at (10, 20) directly under the root, unscrolled, a touch at (15, 50)
// reads as (5, 30).
CGPoint locationInView(UITouch* self, SEL, id view) { return uikit::convertPoint(nil, self->location, view); }
CGPoint previousLocationInView(UITouch* self, SEL, id view) {
    return uikit::convertPoint(nil, self->previousLocation, view);
}
double timestamp(UITouch* self, SEL) { return self->timestamp; }
NSInteger phase(UITouch* self, SEL) { return self->phase; }
NSUInteger tapCount(UITouch* self, SEL) { return self->tapCount; }
id view(UITouch* self, SEL) { return self->view; }
id window(UITouch* self, SEL) { return self->window; }
}  // namespace

namespace uikit::detail {
// Only getters are registered, so through messages a touch is read-only.
void registerTouch() {
    objc::ClassBuilder<UITouch>("UITouch", "NSObject")
        .method("locationInView:", locationInView)
        .method("previousLocationInView:", previousLocationInView)
        .method("timestamp", timestamp)
        .method("phase", phase)
        .method("tapCount", tapCount)
        .method("view", view)
        .method("window", window)
        .registerClass();
}
}  // namespace uikit::detail
