#pragma once

// Clicks at a screen point the client confirmed inside a hot zone of the
// target application: a single left click presses the element under the
// point (or its nearest pressable ancestor) through accessibility when it
// can; other clicks, and those with nothing to press, are real mouse
// clicks, all under the foreground input lease. Drags press the left button
// at one point and release it at another, paced like a hand.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "protocol/operations/click_coordinate.h"
#include "protocol/operations/drag_coordinate.h"

namespace velmo {

namespace ClickExecutor {

ClickResult performClick(const ClickRequestPayload& payload);
DragResult performDrag(const DragRequestPayload& payload);

// Throws invalidArgument; the first failing check names the message.
void validateDrag(const DragRequestPayload& payload);

// Start, end and summary of an element-derived drag; nothing for a
// coordinate drag.
struct DragPoints {
    Point start;
    Point end;
    std::string summary;
};
std::optional<DragPoints> resolveElementDragPoints(const DragRequestPayload& payload);

// Move, press, 18 paced steps, release, all with the left button.
// Throws osEventFailed, leaving what was already posted in place.
void postDragGesture(Point start, Point end, std::uint64_t durationMs);

// Throws invalidArgument; the first failing check names the message.
void validate(const ClickRequestPayload& payload);

// Throws targetIntercepted for a point in a window whose scale is unknown
// (the hit test's notEnoughPrecision): the mouse cannot be aimed there,
// whichever process is expected.
void refuseUnplaceablePoint(AXStatus hitStatus, Point point);

// Passes when nothing is expected, the hit pid is unknown, or both agree.
void assertExpectedTargetPid(std::optional<pid_t> hitPid, std::optional<std::int32_t> expectedTargetPid,
                             const std::optional<std::string>& hitSummary);

// What a click or drag result says of an element it hit or pressed:
// "pid=812; role=AXButton; title=OK", the parts that exist, titles and
// descriptions on one line and cut to 160 characters, values only by
// their length, nothing redacted. Absent when no part exists. Not the
// observation's redactedRoleAndLabel.
std::optional<std::string> diagnosticSummary(const AXElement& element);
// The name the summary had before; kept for the callers that use it.
inline std::optional<std::string> axElementSummary(const AXElement& element) { return diagnosticSummary(element); }

// The element or one of its seven nearest ancestors that offers
// "AXPress", below the nearest table, list or document above the element.
std::optional<AXElement> pressableElement(const AXElement& start);

// One or two down/up pairs at the point; click states 1, then 2 for the
// second pair of a double click. Throws osEventFailed.
void postSessionMouseClick(double x, double y, const std::string& button, std::int64_t clickCount);

}  // namespace ClickExecutor

}  // namespace velmo
