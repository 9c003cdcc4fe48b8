// The registration steps of the core classes (responders, views, windows,
// controllers, navigation, recognizers, touches, application, device,
// feedback), run in this order by the library's first load-time constructor
// (CoreRegistration.cpp), before the list and drawing classes, and the
// helpers they share.
#pragma once

#include <vector>

#include "UIKit/CoreGraphics.h"
#include "objc/message.h"

namespace uikit::detail {

void registerResponder();
void registerView();
void registerWindow();
void registerApplication();
void registerDevice();
void registerViewController();
void registerNavigationItem();
void registerNavigationBar();
void registerNavigationController();
void registerNavigationTransition();  // the interaction controller and its transition context
void registerGestureRecognizers();
void registerTouch();
void registerFeedbackGenerators();

// The status bar across the top of the screen; a navigation bar whose view
// starts under it sits below it.
inline constexpr double kStatusBarHeight = 44;

// The navigation bar shows `item` (the top view controller's navigation item)
// and lays out again at the next pass; the item remembers its bar weakly.
void showNavigationItem(id bar, id item);
void setBarOfNavigationItem(id item, id bar);

// Windows announce themselves to the shared application.
void addWindow(id window);
void removeWindow(id window);
void makeKeyWindow(id window);

// The appearance messages, sent to a controller (and through containers to
// the controllers they show).
void sendAppearance(id viewController, const char* selector, bool animated);

// Takes a controller out of its parent's children (no callbacks).
void detachControllerFromParent(id child);

// Makes the interaction controller of a navigation controller, +1.
id makeInteractionController(id navigationController);
// Its navigation controller is going away.
void detachInteractionController(id interactionController);

// Delivers one touch phase to a recognizer (the touch driver's side of it).
// Answers whether the recognizer now wants to begin (a pan past its
// threshold that has not begun or failed yet).
enum class TouchPhase { Began, Moved, Ended, Cancelled };
bool deliverTouch(id recognizer, id touch, TouchPhase phase);
// Moves a recognizer to a state and sends its action when that state is one
// that reports (began, changed, ended, cancelled).
void setRecognizerState(id recognizer, long state);
// Resets a recognizer to possible and forgets the previous touch.
void resetRecognizer(id recognizer);

}  // namespace uikit::detail
