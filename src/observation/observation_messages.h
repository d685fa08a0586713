#pragma once

#include <string_view>

namespace velmo::observation_message {

inline constexpr std::string_view windowMissing = "window_missing";
// An application that did not answer its accessibility calls in time
// (status -25204, cannot complete): it is busy or hung, not without windows.
inline constexpr std::string_view appNotResponding =
    "app_not_responding: the application is not answering accessibility requests in time (status=-25204); it may be busy, so try again later.";
inline constexpr std::string_view appNotFound = "app_not_found";
inline constexpr std::string_view accessibilityRequired = "Accessibility permission is required before VelmoComputerUseService can read app state.";
inline constexpr std::string_view targetWindowChanged = "Target window changed before observation.";
inline constexpr std::string_view nothingPublished =
    "The window is on screen but its application publishes no accessible content, so it cannot be observed or acted on by element. "
    "Relaunch it through activate_app, which starts applications with their accessibility switched on.";

}  // namespace velmo::observation_message
