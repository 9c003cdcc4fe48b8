// UINavigationItem: what a view controller shows in the navigation bar.
#pragma once

#include "objc/message.h"

struct UINavigationItem : NSObject {
    objc::Strong<> title;
    objc::Strong<> titleView;
    objc::Strong<> rightBarButtonItem;
    objc::Strong<> leftBarButtonItem;
};
