// Gesture recognizers (UIGestureRecognizer, UIPanGestureRecognizer,
// UIScreenEdgePanGestureRecognizer) are runtime classes reached by messages;
// these are the values their messages take and answer.
#pragma once

#include "UIKit/UIKitDefines.h"

// `state`. The action is sent for began, changed, ended and cancelled.
enum UIGestureRecognizerState : NSInteger {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// The `edges` of a screen-edge pan.
enum UIRectEdge : NSUInteger {
    UIRectEdgeNone = 0,
    UIRectEdgeTop = 1,
    UIRectEdgeLeft = 2,
    UIRectEdgeBottom = 4,
    UIRectEdgeRight = 8,
    UIRectEdgeAll = 15,
};
