#include <cmath>

#include "input/click_executor.h"
#include "input/foreground_input_coordinator.h"
#include "input/input_messages.h"
#include "platform/platform.h"
#include "service/service_error.h"

namespace velmo {

namespace {

constexpr int dragSteps = 18;
constexpr double pauseAfterMove = 0.04;
constexpr double pauseAfterPress = 0.12;
constexpr double pauseBeforeRelease = 0.08;
constexpr std::uint64_t shortestDurationMs = 50;
constexpr std::uint64_t longestDurationMs = 2000;
constexpr std::string_view coordinateStrategy = "cg_event_drag";
constexpr std::string_view elementStrategy = "element_center_drag";

[[noreturn]] void throwInvalid(std::string_view message) { throw VelmoComputerUseError::invalidArgument(std::string(message)); }

bool isPositive(double value) { return std::isfinite(value) && value > 0; }
bool isWithin(double value, double limit) { return std::isfinite(value) && value >= 0 && value <= limit; }

// What lies under a drag point, checked against the expected pid. A failed
// lookup is no refusal here, unlike a click's: the drag goes ahead and says
// the lookup failed.
std::optional<std::string> checkedHitSummary(Point point, std::optional<std::int32_t> expectedPid) {
    Accessibility& accessibility = *platform().accessibility;
    auto hit = accessibility.elementAtPosition(static_cast<float>(point.x), static_cast<float>(point.y));
    if (!hit.succeeded()) return std::string(input_message::lookupFailedPrefix) + std::to_string(static_cast<int>(hit.status));
    auto summary = ClickExecutor::axElementSummary(*hit.value);
    auto hitPid = accessibility.pid(*hit.value);
    ClickExecutor::assertExpectedTargetPid(hitPid.succeeded() ? hitPid.value : std::nullopt, expectedPid, summary);
    return summary;
}

bool postLeft(MouseEventType type, Point point) { return platform().events->postMouseEvent({type, point, MouseButton::left, 1}); }

[[noreturn]] void throwEventFailed(std::string_view message) { throw VelmoComputerUseError::osEventFailed(std::string(message)); }

}  // namespace

void ClickExecutor::validateDrag(const DragRequestPayload& payload) {
    const BoundaryRect& zone = payload.boundary;
    if (!isPositive(zone.width) || !isPositive(zone.height)) throwInvalid(input_message::dragBoundaryNotPositive);
    if (!isWithin(payload.fromX, zone.width) || !isWithin(payload.fromY, zone.height) || !isWithin(payload.toX, zone.width) ||
        !isWithin(payload.toY, zone.height)) {
        throwInvalid(input_message::dragOutsideHotZone);
    }
    for (double coordinate : {payload.eventFromX, payload.eventFromY, payload.eventToX, payload.eventToY}) {
        if (!std::isfinite(coordinate)) throwInvalid(input_message::dragEventPointsNotFinite);
    }
    if (payload.durationMs < shortestDurationMs || payload.durationMs > longestDurationMs) throwInvalid(input_message::dragDurationOutOfRange);
}

std::optional<ClickExecutor::DragPoints> ClickExecutor::resolveElementDragPoints(const DragRequestPayload& payload) {
    int given = payload.stateId.has_value() + payload.sourceElementId.has_value() + payload.targetElementId.has_value() +
                payload.expectedWindowSignature.has_value();
    if (given == 0) return std::nullopt;
    if (given != 4) throwInvalid(input_message::elementDragFieldsIncomplete);
    // Re-finding observed elements belongs to element targeting, which this
    // build does not carry yet.
    throw VelmoComputerUseError::unimplemented(std::string(elementStrategy));
}

void ClickExecutor::postDragGesture(Point start, Point end, std::uint64_t durationMs) {
    Clock& clock = *platform().clock;
    if (postLeft(MouseEventType::mouseMoved, start)) clock.sleep(pauseAfterMove);
    if (!postLeft(MouseEventType::leftMouseDown, start)) throwEventFailed(input_message::dragMouseDownFailed);
    clock.sleep(pauseAfterPress);
    // Whole milliseconds, rounded down.
    double stepPause = static_cast<double>(durationMs / dragSteps) / 1000.0;
    for (int step = 1; step <= dragSteps; ++step) {
        double progress = static_cast<double>(step) / dragSteps;
        Point point{start.x + (end.x - start.x) * progress, start.y + (end.y - start.y) * progress};
        if (!postLeft(MouseEventType::leftMouseDragged, point)) throwEventFailed(input_message::dragMouseDraggedFailed);
        clock.sleep(stepPause);
    }
    clock.sleep(pauseBeforeRelease);
    if (!postLeft(MouseEventType::leftMouseUp, end)) throwEventFailed(input_message::dragMouseUpFailed);
}

DragResult ClickExecutor::performDrag(const DragRequestPayload& payload) {
    validateDrag(payload);
    // Every exit from here on, thrown errors included, gives the lease back.
    auto lease = ForegroundInputCoordinator::acquire();
    if (!platform().accessibility->isProcessTrusted()) throw VelmoComputerUseError::axDenied(std::string(input_message::accessibilityRequiredToDrag));

    DragResult result;
    Point start{payload.eventFromX, payload.eventFromY};
    Point end{payload.eventToX, payload.eventToY};
    if (auto points = resolveElementDragPoints(payload)) {
        result.strategy = std::string(elementStrategy);
        start = points->start;
        end = points->end;
        result.axElement = points->summary;
    } else {
        result.strategy = std::string(coordinateStrategy);
        result.axElement = checkedHitSummary(start, payload.expectedTargetPid);
        checkedHitSummary(end, payload.expectedTargetPid);
    }
    postDragGesture(start, end, payload.durationMs);
    lease.release();
    result.targetSummary = result.axElement;
    result.eventFromX = start.x;
    result.eventFromY = start.y;
    result.eventToX = end.x;
    result.eventToY = end.y;
    return result;
}

}  // namespace velmo
