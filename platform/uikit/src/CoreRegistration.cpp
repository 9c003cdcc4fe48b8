// The library's first load-time constructor: the core classes, superclasses
// first. It runs at priority 200, before the list and drawing classes
// (ListRegistration.cpp, priority 300), which build on UIView.
#include "CoreClasses.h"

namespace {

__attribute__((constructor(200))) void registerCoreClasses() {
    using namespace uikit::detail;
    registerResponder();
    registerView();
    registerWindow();
    registerApplication();
    registerDevice();
    registerViewController();
    registerNavigationItem();
    registerNavigationBar();
    registerNavigationController();
    registerNavigationTransition();
    registerGestureRecognizers();
    registerTouch();
    registerFeedbackGenerators();
}

}  // namespace
