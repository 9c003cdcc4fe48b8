// The UIKit side of an app host: its window and navigation, and the requests
// that look at them or touch them like a finger would.
#pragma once

#include "ControlServer.h"
#include "Identity.h"
#include "objc/message.h"

namespace host {

struct AppHost {
    Identity identity;
    objc::Strong<> window;
    objc::Strong<> rootNavigation;  // the window's root navigation controller

    // Makes the window with the app's root screen (apps, SpringBoard, services).
    void startApp();
    // The navigation controller the user is looking at: from the root, the
    // deepest one whose top is again a navigation controller.
    id activeNavigation() const;
    id topViewController() const;
    void layout() const;

    void addRequests(ControlServer& server);
};

// The title of a view controller: its title, else its navigation item's.
std::string titleOf(id viewController);
// Finds the view showing `label` in the active screen (or the window), or nil.
id viewWithLabel(id root, const std::string& label);

}  // namespace host
