#include <cmath>

#include "observation/element_targeting.h"
#include "input/click_executor.h"
#include "input/foreground_input_coordinator.h"
#include "input/hot_zone.h"
#include "input/input_messages.h"
#include "observation/accessibility_readers.h"
#include "platform/platform.h"
#include "protocol/strategies.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

// The requested duration is split over these steps; the three fixed pauses below add 0.24 s on top
// of it.
constexpr int dragSteps = 18;
constexpr double pauseAfterMove = 0.04;
constexpr double pauseAfterPress = 0.12;
constexpr double pauseBeforeRelease = 0.08;
// Both limits are inclusive, and dragDurationOutOfRange spells them out as text, so change them
// together.
constexpr std::uint64_t shortestDurationMs = 50;
constexpr std::uint64_t longestDurationMs = 2000;
// Time for the window manager to raise the application before its
// elements' places are read.
constexpr double activationSettleSeconds = 0.15;

[[noreturn]] void throwInvalid(std::string_view message) { throw VelmoComputerUseError::invalidArgument(std::string(message)); }

// What lies under a point, checked against the expected pid: the hit
// element's summary, or why the lookup failed, which is no refusal here.
// Absent when the hit element has nothing to summarise.
std::optional<std::string> checkedHitText(Point point, std::optional<std::int32_t> expectedPid) {
    auto hit = platform().accessibility->elementAtPosition(static_cast<float>(point.x), static_cast<float>(point.y));
    ClickExecutor::refuseUnplaceablePoint(hit.status, point);
    if (!hit.succeeded()) return std::string(input_message::lookupFailedPrefix) + std::to_string(static_cast<int>(hit.status));
    auto summary = ClickExecutor::diagnosticSummary(*hit.value);
    ClickExecutor::assertExpectedTargetPid(elementPid(*hit.value), expectedPid, summary);
    return summary;
}

void assertElementPid(const AXElement& element, std::optional<std::int32_t> expectedPid) {
    ClickExecutor::assertExpectedTargetPid(elementPid(element), expectedPid, ClickExecutor::diagnosticSummary(element));
}

// Dereferences stateId and expectedWindowSignature unchecked, so call it only once all four
// element fields are known to be present.
ResolvedTarget resolveDragEnd(const DragRequestPayload& payload, const std::string& elementId) {
    return resolveObservedElement(
        {payload.appName, payload.bundleId, payload.expectedTargetPid, *payload.stateId, elementId, *payload.expectedWindowSignature});
}

Point centreOf(const BoundaryRect& frame) { return {frame.x + frame.width * 0.5, frame.y + frame.height * 0.5}; }

std::string sideSummary(std::string_view side, const AXElement& element, const std::optional<std::string>& hitText) {
    return std::string(side) + "=" + ClickExecutor::diagnosticSummary(element).value_or(hitText.value_or(std::string(side) + " element"));
}

bool postLeft(MouseEventType type, Point point) { return platform().events->postMouseEvent({type, point, MouseButton::left, 1}); }

[[noreturn]] void throwEventFailed(std::string_view message) { throw VelmoComputerUseError::osEventFailed(std::string(message)); }

}  // namespace

void ClickExecutor::validateDrag(const DragRequestPayload& payload) {
    const BoundaryRect& zone = payload.boundary;
    if (!hot_zone::isPositiveExtent(zone.width) || !hot_zone::isPositiveExtent(zone.height)) throwInvalid(input_message::dragBoundaryNotPositive);
    // These coordinates are measured from the zone's own corner, so zone.x and zone.y play no
    // part. With a width of 200, both 0 and 200 pass and 200.5 is refused.
    if (!hot_zone::isInside(payload.fromX, zone.width) || !hot_zone::isInside(payload.fromY, zone.height) || !hot_zone::isInside(payload.toX, zone.width) ||
        !hot_zone::isInside(payload.toY, zone.height)) {
        throwInvalid(input_message::dragOutsideHotZone);
    }
    // Event points are tested for finiteness alone and are not compared with the boundary.
    for (double coordinate : {payload.eventFromX, payload.eventFromY, payload.eventToX, payload.eventToY}) {
        if (!std::isfinite(coordinate)) throwInvalid(input_message::dragEventPointsNotFinite);
    }
    if (payload.durationMs < shortestDurationMs || payload.durationMs > longestDurationMs) throwInvalid(input_message::dragDurationOutOfRange);
}

std::optional<ClickExecutor::DragPoints> ClickExecutor::resolveElementDragPoints(const DragRequestPayload& payload) {
    // Counts the element fields present: none selects the coordinate drag, four the element drag.
    // A request with stateId and both element ids but no signature counts 3 and is refused, not
    // quietly treated as a coordinate drag.
    int given = payload.stateId.has_value() + payload.sourceElementId.has_value() + payload.targetElementId.has_value() +
                payload.expectedWindowSignature.has_value();
    if (given == 0) return std::nullopt;
    if (given != 4) throwInvalid(input_message::elementDragFieldsIncomplete);
    ResolvedTarget source = resolveDragEnd(payload, *payload.sourceElementId);
    ResolvedTarget target = resolveDragEnd(payload, *payload.targetElementId);
    // With a surface owner on the source, that pid is expected and no application is raised.
    // Without one, the source's application is unhidden and activated first, and the payload's pid
    // is expected.
    std::optional<std::int32_t> sourceExpectedPid = source.surfaceOwnerPid;
    if (!sourceExpectedPid) {
        // The frontmost application is not checked afterwards: the hit
        // tests at both points are what prove the drag lands on the target.
        platform().workspace->unhide(source.application.processIdentifier);
        platform().workspace->activate(source.application.processIdentifier);
        platform().clock->sleep(activationSettleSeconds);
        sourceExpectedPid = payload.expectedTargetPid;
    }
    // Each end picks its pid separately. If the payload expects 400, the source has no surface
    // owner and the target's is 512, the start is checked against 400 and the end against 512.
    std::optional<std::int32_t> targetExpectedPid = target.surfaceOwnerPid ? target.surfaceOwnerPid : payload.expectedTargetPid;
    assertElementPid(source.element, sourceExpectedPid);
    assertElementPid(target.element, targetExpectedPid);

    // Frames are read after any activation, since the centres must match where the elements are
    // when the events are posted.
    auto sourceFrame = axFrame(source.element);
    auto targetFrame = axFrame(target.element);
    if (!sourceFrame || !targetFrame) throw VelmoComputerUseError::staleElement(std::string(input_message::elementDragFramesUnreadable));
    Point start = centreOf(*sourceFrame);
    Point end = centreOf(*targetFrame);
    auto startHit = checkedHitText(start, sourceExpectedPid);
    auto endHit = checkedHitText(end, targetExpectedPid);
    return DragPoints{start, end, sideSummary("source", source.element, startHit) + "; " + sideSummary("target", target.element, endHit)};
}

// Expects the caller to hold the lease and to have checked both points; it looks at neither.
void ClickExecutor::postDragGesture(Point start, Point end, std::uint64_t durationMs) {
    Clock& clock = *platform().clock;
    // A failed move only skips its pause, because the press carries the start point itself.
    if (postLeft(MouseEventType::mouseMoved, start)) clock.sleep(pauseAfterMove);
    if (!postLeft(MouseEventType::leftMouseDown, start)) throwEventFailed(input_message::dragMouseDownFailed);
    clock.sleep(pauseAfterPress);
    // Whole milliseconds, rounded down.
    double stepPause = static_cast<double>(durationMs / dragSteps) / 1000.0;
    // Starts at 1 because the press has already happened at the start point.
    for (int step = 1; step <= dragSteps; ++step) {
        double progress = static_cast<double>(step) / dragSteps;
        // The last step is the end point itself: start + (end - start) can
        // miss it in the last bit, and the release must come where the
        // pointer already is.
        Point point = step == dragSteps ? end : Point{start.x + (end.x - start.x) * progress, start.y + (end.y - start.y) * progress};
        if (!postLeft(MouseEventType::leftMouseDragged, point)) throwEventFailed(input_message::dragMouseDraggedFailed);
        clock.sleep(stepPause);
    }
    clock.sleep(pauseBeforeRelease);
    if (!postLeft(MouseEventType::leftMouseUp, end)) throwEventFailed(input_message::dragMouseUpFailed);
}

DragResult ClickExecutor::performDrag(const DragRequestPayload& payload) {
    // Runs before the lease is taken, so a malformed request fails without touching the lock file
    // or needing the user to be idle.
    validateDrag(payload);
    // Every exit from here on, thrown errors included, gives the lease back.
    auto lease = ForegroundInputCoordinator::acquire();
    if (!platform().accessibility->isProcessTrusted()) throw VelmoComputerUseError::axDenied(std::string(input_message::accessibilityRequiredToDrag));

    DragResult result;
    Point start{payload.eventFromX, payload.eventFromY};
    Point end{payload.eventToX, payload.eventToY};
    // Empty when the request has no element fields; the payload's event points then stand.
    if (auto points = resolveElementDragPoints(payload)) {
        result.strategy = std::string(strategyName(Strategy::elementCentreDrag));
        start = points->start;
        end = points->end;
        result.axElement = points->summary;
    } else {
        result.strategy = std::string(strategyName(Strategy::coordinateDrag));
        result.axElement = checkedHitText(start, payload.expectedTargetPid);
        // Called for its pid check on the end point; only the start's text is reported.
        checkedHitText(end, payload.expectedTargetPid);
    }
    postDragGesture(start, end, payload.durationMs);
    // Gives the lease back as soon as the button is up; the destructor then finds nothing left to
    // release.
    lease.release();
    result.targetSummary = result.axElement;
    // Reports the points actually used, which for an element drag are the centres and not the
    // payload's event points.
    result.eventFromX = start.x;
    result.eventFromY = start.y;
    result.eventToX = end.x;
    result.eventToY = end.y;
    return result;
}

}  // namespace velmo
