// UIBarButtonItem: a button of a navigation bar, with a title or a custom
// view, sending its action to its target when tapped.
#pragma once

#include "../../include/UIKit/UIBarButtonItem.h"  // the phone's surface

#include "UIKit/StandInExport.h"
#include "UIKit/WeakReference.h"
#include "objc/message.h"

struct UIBarItem : NSObject {
    objc::Strong<> title;
    objc::Strong<> image;
    bool enabled = true;
    NSInteger tag = 0;
};

struct UIBarButtonItem : UIBarItem {
    NSInteger style = 0;       // 0 plain, 2 done
    NSInteger systemItem = -1;  // -1 when made with a title or view
    uikit::WeakReference target;  // not owned: the target usually owns the item
    SEL action = nullptr;
    objc::Strong<> customView;
    double width = 0;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// What a tap on the item does: sends its action to its target with the item
// as sender (or without an argument for an action that takes none). Nothing
// happens for a disabled item or one without target or action. Answers
// whether the action was sent.
bool tapBarButtonItem(id item);
}  // namespace uikit
