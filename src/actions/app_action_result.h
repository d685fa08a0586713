#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "protocol/operations/activate_app.h"
#include "protocol/strategies.h"

namespace velmo {

// The fixed texts of application results.
namespace app_action_text {
inline constexpr std::string_view completedStatus = "completed";
inline constexpr std::string_view windowMissing = "window_missing";
inline constexpr std::string_view summarySeparator = " / ";
}  // namespace app_action_text

// The result for an application and the window found for it, if any; the
// window's title, frame, role and subrole are read here.
AppActionResult appActionResult(std::string_view status, Strategy strategy, const RunningApplication& application,
                                const std::optional<AXElement>& window);

// The other window as a result names it: its title and its process's record.
AppActionOtherWindow otherWindowRecord(const DesktopWindow& window, const RunningApplication& owner);

}  // namespace velmo
