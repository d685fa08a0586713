#pragma once

#include <string_view>

namespace velmo::observation_message {

inline constexpr std::string_view windowMissing = "window_missing";
inline constexpr std::string_view appNotFound = "app_not_found";
inline constexpr std::string_view accessibilityRequired = "Accessibility permission is required before VelmoComputerUseService can read app state.";
inline constexpr std::string_view targetWindowChanged = "Target window changed before observation.";

}  // namespace velmo::observation_message
