// UIResponder: the root of the responder chain. Views answer their controller
// or superview as the next responder; the rest of the chain ends here.
#include "CoreClasses.h"
#include "UIKit/UIResponder.h"
#include "objc/define.h"

namespace {
id nextResponder(UIResponder*, SEL) { return nil; }
bool canBecomeFirstResponder(UIResponder*, SEL) { return false; }
}  // namespace

namespace uikit::detail {
void registerResponder() {
    objc::ClassBuilder<UIResponder>("UIResponder", "NSObject")
        .method("nextResponder", nextResponder)
        .method("canBecomeFirstResponder", canBecomeFirstResponder)
        .registerClass();
}
}  // namespace uikit::detail
