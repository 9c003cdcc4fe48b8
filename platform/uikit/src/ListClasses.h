// The registration steps of the list and drawing classes, run in this order
// by the library's second load-time constructor (ListRegistration.cpp), after
// the core classes (views, controllers, application) exist.
#pragma once

namespace uikit::detail {
void registerWeakSentinel();  // the sentinel behind uikit::WeakReference
void registerIndexPath();
void registerColor();
void registerFont();
void registerImage();
void registerBarButtonItem();
void registerLayoutConstraints();  // anchors, constraints, and the anchor getters on UIView
void registerLabel();
void registerImageView();
void registerControl();
void registerSwitch();
void registerSlider();
void registerSegmentedControl();
void registerTextField();
void registerScrollView();
void registerTableViewCell();
void registerTableView();
}  // namespace uikit::detail
