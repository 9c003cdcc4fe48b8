// Shared helpers of the UIKit core tests: leak checks, a window showing a
// navigation controller, and small classes that record what UIKit sends them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "UIKit/UIKit.h"
#include "objc/block.h"
#include "objc/define.h"
#include "objc/message.h"

namespace uikit_test {

// Runs `body` inside its own autorelease pool and fails when objects outlive it.
template <class Body>
void expectNoLeaks(Body&& body) {
    std::int64_t before = objc_liveObjectCount();
    {
        objc::AutoreleasePool pool;
        body();
    }
    EXPECT_EQ(objc_liveObjectCount(), before) << "objects outlived the test body";
}

// What the recording classes saw, in order: "<title> <selector>" for view
// controllers, "nav <selector>" for the counting navigation controller.
std::vector<std::string>& events();
int countEvents(const std::string& entry);

// `RecordingViewController`: a UIViewController subclass that logs loadView,
// viewDidLoad and the appearance callbacks under its title, calling super.
id makeController(const char* title);  // +1

// `CountingNavigationController`: logs `_layoutTopViewController` and the
// two ends of the interactive transition (with their percent, in
// `transitionPercents`). Its `popViewControllerAnimated:` is replaced with
// MSHookMessageEx, the way a tweak does it, and counts as "nav pop".
id makeNavigation(id root);  // +1
std::vector<double>& transitionPercents();

// Recognizer actions: `GestureTarget` logs "<name> state <n>" for `handle:`.
id makeTarget(const char* name);  // +1
// `GestureDelegate`: answers shouldBegin and shouldRecognizeSimultaneously as configured.
id makeDelegate(bool shouldBegin, bool simultaneous);  // +1
id makeSilentDelegate();  // responds to neither question, +1

// A window showing `root` (the controller becomes the window's root).
objc::Strong<> showInWindow(id root);

inline id ids(const objc::Strong<>& s) { return s.get(); }
std::vector<id> stack(id nav);

// Clears events, recorded feedback and animations, and resets the layout direction.
void resetState();

}  // namespace uikit_test
