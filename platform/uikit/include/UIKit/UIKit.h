// UIKit, as `#import <UIKit/UIKit.h>` gives it to a tweak: the classes are
// runtime classes reached by messages; these headers hold the geometry and
// the values their messages take.
#pragma once

#include "UIKit/CoreGraphics.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIFeedbackGenerator.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIKitDefines.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIView.h"
