// What the runner's step handlers (Actions.cpp, PaneActions.cpp, Gestures.cpp,
// Checks.cpp) share with Runner.cpp and nothing else needs.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "Scenario.h"

namespace sim {

inline constexpr const char* kWendlowDomain = "com.mavrello.wendlow";
// The simulated screen in points, unless the app says otherwise.
inline constexpr double kDefaultWidth = 375, kDefaultHeight = 812;

// A step the device could not do; Runner::run turns it into an Error outcome.
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first of `keys` that holds a string in `object`, else empty.
inline std::string text(const Json& object, std::initializer_list<const char*> keys) {
    if (!object.is_object()) return {};
    for (const char* key : keys)
        if (object.contains(key) && object[key].is_string()) return object[key].get<std::string>();
    return {};
}

// What the pane's title shows: the icon once it is the more opaque of the two.
inline std::string titleShown(const Json& state) {
    double icon = 0, label = 1;
    if (state.contains("iconView") && state["iconView"].is_object()) icon = state["iconView"].value("alpha", 0.0);
    if (state.contains("titleLabelAlpha") && state["titleLabelAlpha"].is_number()) label = state["titleLabelAlpha"];
    return icon > label ? "icon" : "name";
}

}  // namespace sim
