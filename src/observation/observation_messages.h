/*
 * Fixed texts for the ways an observation can fail: the first two are bare codes, the others are
 * sentences for a reader, and the last one also says what to do next.
 */
#pragma once

#include <string_view>

namespace velmo::observation_message {

inline constexpr std::string_view windowMissing = "window_missing";
inline constexpr std::string_view appNotFound = "app_not_found";
inline constexpr std::string_view accessibilityRequired = "Accessibility permission is required before VelmoComputerUseService can read app state.";
inline constexpr std::string_view targetWindowChanged = "Target window changed before observation.";
inline constexpr std::string_view nothingPublished =
    "The window is on screen but its application publishes no accessible content, so it cannot be observed or acted on by element. "
    "Relaunch it through activate_app, which starts applications with their accessibility switched on.";

}  // namespace velmo::observation_message
