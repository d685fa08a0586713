#pragma once

#include "actions/app_action_result.h"

namespace velmo::AppStateExecutor {

// Shows the service's own test window and returns it as the service's own
// application sees it through the accessibility interface. Throws
// osEventFailed "window_missing" when the window cannot be found there.
AppActionResult openGuiHarness();

}  // namespace velmo::AppStateExecutor
