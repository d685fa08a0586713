/*
 * Scrolls an observed element through its own accessibility scroll actions, so it neither takes
 * the input lease nor brings the application forward. The direction picks the action name and the
 * pages give how often it is performed. The element must support that action before the first step
 * is sent, and the result is built after the last one.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "actions/element_action_executor.h"
#include "actions/element_action_messages.h"
#include "actions/element_action_targeting.h"
#include "input/foreground_input_coordinator.h"
#include "observation/text_units.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> scrollActionsByDirection{{
    {"up", ax::action::scrollUp},
    {"left", ax::action::scrollLeft},
    {"right", ax::action::scrollRight},
}};

constexpr int maximumScrollCount = 4;

}  // namespace

// Case does not matter, so "Up" scrolls up. Down has no row: "down" and any unknown direction
// alike fall through to scrollDown.
std::string_view ElementActionExecutor::scrollActionName(const std::string& direction) {
    std::string lowered = lowercased(direction);
    for (const auto& [name, action] : scrollActionsByDirection) {
        if (lowered == name) return action;
    }
    return ax::action::scrollDown;
}

int ElementActionExecutor::scrollCount(std::optional<double> pages) {
    // Without a page count one step is made. Otherwise the rounded number is held between 1 and 4:
    // 0.2 rounds to 0 and becomes 1, 2.5 becomes 3, and 9 becomes 4.
    if (!pages) return 1;
    // std::round rounds halves away from zero.
    return static_cast<int>(std::clamp(std::round(*pages), 1.0, static_cast<double>(maximumScrollCount)));
}

ElementActionResult ElementActionExecutor::scrollElement(const ElementScrollPayload& payload) {
    ForegroundInputCoordinator::validateMode(payload.executionMode);
    ObservedElementReference reference{payload.appName, payload.bundleId, payload.expectedTargetPid, payload.stateId, payload.elementId,
                                       payload.expectedWindowSignature};
    // Only the visible part must fit the boundary, so a long list reaching below its window can
    // still be scrolled.
    ElementTarget target = targetObservedElement(reference, payload.boundary, ElementCheckOrder::framePid, ZoneRule::visiblePart);
    const AXElement& element = target.resolved.element;
    std::string_view action = scrollActionName(payload.direction);
    if (!supportsAction(element, action)) {
        throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::scrollUnsupportedPrefix) + std::string(action) + ".");
    }
    for (int count = scrollCount(payload.pages); count > 0; --count) {
        AXStatus status = platform().accessibility->performAction(element, action);
        // The first failure ends the loop with an error; steps made before it are not undone.
        if (status != AXStatus::success) {
            throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::scrollFailedPrefix) + std::to_string(static_cast<int>(status)) + ".");
        }
    }
    return elementActionResult(Strategy::axScroll, payload.elementId, target.resolved.windowSignature, element);
}

}  // namespace velmo
