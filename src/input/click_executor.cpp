#include "input/click_executor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <variant>

#include "input/foreground_input_coordinator.h"
#include "input/hot_zone.h"
#include "input/input_messages.h"
#include "observation/accessibility_readers.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/strategies.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

// Counts the starting element too, and ends the walk even if the parent links form a loop.
constexpr int pressableSearchDepth = 8;
constexpr std::string_view pressAction = "AXPress";

// What holds content a person clicks into: pressing one of them is never
// what a click on a cell, a row or a word inside it does.
constexpr std::array contentContainerRoles{AXRoleKind::table, AXRoleKind::list, AXRoleKind::outline, AXRoleKind::webArea};
constexpr std::array contentContainerSubroles{ax::subrole_name::document};

[[noreturn]] void throwInvalid(std::string_view message) { throw VelmoComputerUseError::invalidArgument(std::string(message)); }

// Halves away from zero, and never "-0".
std::string roundedCoordinate(double value) {
    double rounded = std::round(value);
    // Rounding -0.3 gives negative zero, which equals 0; assigning plain 0 drops the sign, so "0"
    // is printed.
    if (rounded == 0) rounded = 0;
    // The largest double has 309 digits in this format, so digits, sign and terminator fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", rounded);
    return text;
}

bool offersPress(const AXElement& element) {
    auto actions = axRead(element, {.actions = true}).actions;
    return std::find(actions.begin(), actions.end(), pressAction) != actions.end();
}

bool holdsContent(const AXElement& element) {
    AXElementRead read = axRead(element);
    const auto& subrole = read.subrole;
    return isRoleAmong(read.roleKind, contentContainerRoles) ||
           (subrole && std::find(contentContainerSubroles.begin(), contentContainerSubroles.end(), *subrole) != contentContainerSubroles.end());
}

std::optional<AXElement> parentOf(const AXElement& element) {
    return axRead(element).parent;
}

// What a press reports: the pressed element, or both when the point was
// over a part of it (a label inside a button).
std::optional<std::string> pressSummary(const std::optional<std::string>& hit, const std::optional<std::string>& pressed) {
    if (!pressed) return hit;
    // One text is enough when both read the same, as when the element under the point is itself
    // the one pressed.
    if (!hit || *hit == *pressed) return pressed;
    return "hit=[" + *hit + "]; pressed=[" + *pressed + "]";
}

// The summary fills both text fields; after a failed lookup it holds the lookup's status instead
// of an element. The outcome flags keep their defaults, which describe a success.
ClickResult clickResult(const ClickRequestPayload& payload, Strategy strategy, const std::optional<std::string>& summary) {
    ClickResult result;
    result.strategy = std::string(strategyName(strategy));
    result.axElement = summary;
    result.targetSummary = summary;
    result.eventPointX = payload.eventPointX;
    result.eventPointY = payload.eventPointY;
    return result;
}

}  // namespace

void ClickExecutor::validate(const ClickRequestPayload& payload) {
    // The extents come first, so an unusable boundary is reported as such and not as a point
    // outside it.
    if (!hot_zone::isPositiveExtent(payload.boundary.width) || !hot_zone::isPositiveExtent(payload.boundary.height)) {
        throwInvalid(input_message::clickBoundaryNotPositive);
    }
    if (!hot_zone::isInside(payload.x, payload.boundary.width) || !hot_zone::isInside(payload.y, payload.boundary.height)) {
        throwInvalid(input_message::clickOutsideHotZone);
    }
    // The event point is only required to be finite; the position inside the boundary is judged by
    // x and y.
    if (!std::isfinite(payload.eventPointX) || !std::isfinite(payload.eventPointY)) throwInvalid(input_message::eventPointNotFinite);
    if (payload.button != "left" && payload.button != "right") throwInvalid(input_message::unsupportedClickButton);
    if (payload.clickCount != 1 && payload.clickCount != 2) throwInvalid(input_message::unsupportedClickCount);
}

void ClickExecutor::assertExpectedTargetPid(std::optional<pid_t> hitPid, std::optional<std::int32_t> expectedTargetPid,
                                            const std::optional<std::string>& hitSummary) {
    // Only a proven mismatch is refused: with 812 expected, a hit on 977 throws, while an
    // unreadable pid lets the click go on.
    if (!expectedTargetPid || !hitPid || *hitPid == *expectedTargetPid) return;
    throw VelmoComputerUseError::targetIntercepted(std::string(input_message::interceptedByPrefix) + std::to_string(*hitPid) +
                                                   std::string(input_message::interceptedExpectedPid) + std::to_string(*expectedTargetPid) + ". " +
                                                   hitSummary.value_or(std::string(input_message::noSummaryAvailable)));
}

void ClickExecutor::refuseUnplaceablePoint(AXStatus hitStatus, Point point) {
    if (hitStatus != AXStatus::notEnoughPrecision) return;
    throw VelmoComputerUseError::targetIntercepted(std::string(input_message::unknownScaleAtPrefix) + roundedCoordinate(point.x) + ", " +
                                                   roundedCoordinate(point.y) + std::string(input_message::unknownScaleAtSuffix));
}

std::optional<AXElement> ClickExecutor::pressableElement(const AXElement& start) {
    std::optional<AXElement> element = start;
    for (int examined = 0; element && examined < pressableSearchDepth; ++examined) {
        // The search ends at a table, list or document: above what was hit
        // in it, nothing stands for the click (a sheet pressed for its cell).
        if (examined > 0 && holdsContent(*element)) return std::nullopt;
        // A cell of a container that builds its cells on demand (Calc's
        // sheet) is where typing goes next: only the pointer's click puts
        // the keyboard there too, with the window it brings forward. A
        // press moved the sheet's cursor and left the keys with the window
        // in front (a dialog of the same application), so that text typed
        // after the click reached no cell.
        if (platform().accessibility->transientPlace(*element)) return std::nullopt;
        if (offersPress(*element)) return element;
        element = parentOf(*element);
    }
    return std::nullopt;
}

void ClickExecutor::postSessionMouseClick(double x, double y, const std::string& button, std::int64_t clickCount) {
    bool right = button == "right";
    MouseEventType down = right ? MouseEventType::rightMouseDown : MouseEventType::leftMouseDown;
    MouseEventType up = right ? MouseEventType::rightMouseUp : MouseEventType::leftMouseUp;
    MouseButton mouseButton = right ? MouseButton::right : MouseButton::left;
    EventPosting& events = *platform().events;
    for (std::int64_t click = 1; click <= clickCount; ++click) {
        // A double click sends its pairs with states 1 and 2; a single click sends 1.
        int clickState = clickCount == 2 ? static_cast<int>(click) : 1;
        // A down event that fails ends the evaluation, so its up event is not posted.
        if (!events.postMouseEvent({down, {x, y}, mouseButton, clickState}) || !events.postMouseEvent({up, {x, y}, mouseButton, clickState})) {
            throw VelmoComputerUseError::osEventFailed(std::string(input_message::mouseEventsFailedPrefix) + roundedCoordinate(x) + ", " +
                                                       roundedCoordinate(y) + ").");
        }
    }
}

ClickResult ClickExecutor::performClick(const ClickRequestPayload& payload) {
    validate(payload);
    // Every exit from here on, thrown errors included, gives the lease back.
    auto lease = ForegroundInputCoordinator::acquire();
    Accessibility& accessibility = *platform().accessibility;
    if (!accessibility.isProcessTrusted()) throw VelmoComputerUseError::axDenied(std::string(input_message::accessibilityRequiredToPress));

    auto hit = accessibility.elementAtPosition(static_cast<float>(payload.eventPointX), static_cast<float>(payload.eventPointY));
    std::optional<std::string> summary;
    refuseUnplaceablePoint(hit.status, {payload.eventPointX, payload.eventPointY});
    if (!hit.succeeded()) {
        summary = std::string(input_message::lookupFailedPrefix) + std::to_string(static_cast<int>(hit.status));
        if (payload.expectedTargetPid) throw VelmoComputerUseError::targetIntercepted(std::string(input_message::hitTestFailedPrefix) + *summary);
    } else {
        summary = diagnosticSummary(*hit.value);
        assertExpectedTargetPid(elementPid(*hit.value), payload.expectedTargetPid, summary);
        // A press is what a single left click does; a right click opens a
        // context menu and a double click selects a word or opens an item,
        // which no press can stand for.
        bool pressStandsForClick = payload.button == "left" && payload.clickCount == 1;
        std::optional<AXElement> pressable = pressStandsForClick ? pressableElement(*hit.value) : std::nullopt;
        if (pressable) {
            auto pressed = diagnosticSummary(*pressable);
            if (accessibility.performAction(*pressable, pressAction) == AXStatus::success) {
                lease.release();
                return clickResult(payload, Strategy::axPress, pressSummary(summary, pressed));
            }
        }
    }
    postSessionMouseClick(payload.eventPointX, payload.eventPointY, payload.button, payload.clickCount);
    lease.release();
    return clickResult(payload, Strategy::mouseAfterAxFallback, summary);
}

}  // namespace velmo
