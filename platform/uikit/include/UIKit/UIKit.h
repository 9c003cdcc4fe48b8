// Everything of UIKit in one include, as `#import <UIKit/UIKit.h>` gives it.
#pragma once

#include "UIKit/CoreGraphics.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UITouch.h"
#include "UIKit/TouchDriver.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFeedbackGenerator.h"

#include "UIKit/NSIndexPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIImage.h"
#include "UIKit/WeakReference.h"
