// Everything of UIKit for platform code: the phone's surface (the public
// header of the same name) and the stand-in's storage, drivers and helpers.
#pragma once

#include "../../include/UIKit/UIKit.h"  // the phone's surface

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
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITableView.h"
