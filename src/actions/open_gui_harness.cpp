#include "actions/open_gui_harness.h"

#include <optional>
#include <string>

#include "actions/current_application.h"
#include "observation/gui_harness_coordinator.h"
#include "platform/harness_texts.h"
#include "observation/accessibility_readers.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo::AppStateExecutor {

namespace {

// A window that was just shown reaches the accessibility bus a little later
// (the toolkit publishes it from its main loop), so the lookup is retried.
constexpr int windowLookupAttempts = 12;
constexpr double windowLookupInterval = 0.08;

}  // namespace

AppActionResult openGuiHarness() {
    // Without a display there is nothing to show; the lookup below then
    // reports the missing window, as it does for any other failure to show it.
    (void)GuiHarnessCoordinator::shared().open();

    const std::optional<std::string> title(gui_harness_text::windowTitle);
    std::optional<VelmoComputerUseError> lastError;
    for (int attempt = 1; attempt <= windowLookupAttempts; ++attempt) {
        try {
            // Read again on each attempt: the workspace lists the process
            // only once its window is mapped or it is on the accessibility bus.
            const RunningApplication own = currentApplication();
            AXElement window = resolveWindow(own, title);
            return appActionResult(app_action_text::completedStatus, Strategy::nativeHarness, own, window);
        } catch (const VelmoComputerUseError& error) {
            lastError = error;
        }
        if (attempt < windowLookupAttempts) platform().clock->sleep(windowLookupInterval);
    }
    throw *lastError;
}

}  // namespace velmo::AppStateExecutor
