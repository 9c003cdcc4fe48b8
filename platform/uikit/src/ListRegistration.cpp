// The second load-time constructor of UIKit: the list and drawing classes.
// It runs after the core classes (priority 200) because its views subclass
// UIView, and registers superclasses before their subclasses.
#include "ListClasses.h"

namespace {

__attribute__((constructor(300))) void registerListClasses() {
    using namespace uikit::detail;
    registerWeakSentinel();
    registerIndexPath();
    registerColor();
    registerFont();
    registerImage();
    registerBarButtonItem();
    registerLayoutConstraints();
    registerLabel();
    registerImageView();
    registerControl();
    registerSwitch();
    registerSlider();
    registerSegmentedControl();
    registerTextField();
    registerScrollView();
    registerTableViewCell();
    registerTableView();
}

}  // namespace
