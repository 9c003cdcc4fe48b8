// UIViewController: owns a lazily loaded view and takes part in containment.
//
// `view` loads on first use: `loadView` then `viewDidLoad`, both sent as
// messages so subclasses and replacements see them. The appearance methods
// (`viewWillAppear:` ...) are sent by the window and by navigation while the
// controller's view is in a window.
#pragma once

#include <vector>

#include "UIKit/StandInExport.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UIView.h"

struct UIKIT_STANDIN_EXPORT UIViewController : UIResponder {
    objc::Strong<UIView> view;
    objc::Strong<> title;
    objc::Strong<> navigationItem;                     // made on first use
    UIViewController* parent = nullptr;                // weak: the parent owns its children
    std::vector<objc::Strong<UIViewController>> children;  // a navigation controller's stack

    ~UIViewController();
};

namespace uikit UIKIT_STANDIN_EXPORT {
// Whether the controller's view is loaded and inside a window.
bool isOnScreen(id viewController);
}  // namespace uikit
