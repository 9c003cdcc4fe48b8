// NSIndexPath as UIKit uses it: a row inside a section of a table.
#pragma once

#include "UIKit/StandInExport.h"
#include "objc/message.h"

struct NSIndexPath : NSObject {
    NSInteger section = 0;
    NSInteger row = 0;
};

namespace uikit UIKIT_STANDIN_EXPORT {
// An autoreleased index path (+0), as `indexPathForRow:inSection:` gives it.
id indexPath(NSInteger row, NSInteger section);
}  // namespace uikit
