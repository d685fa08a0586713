#pragma once

// Acting on an element a client observed: press or select it, set its
// value, scroll it. Each prefers the least intrusive technique that works:
// accessibility actions first, which need no focus change and post no
// global event; posted input only in foreground mode, under the foreground
// input lease, after the target application came to the front and the
// element proved to be the control under the point.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "actions/element_action_result.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "protocol/boundary_rect.h"
#include "protocol/operations/click_element.h"
#include "protocol/operations/scroll_element.h"
#include "protocol/operations/set_element_value.h"

namespace velmo {

namespace ElementActionExecutor {

ElementActionResult click(const ElementClickPayload& payload, bool selecting);
inline ElementActionResult clickElement(const ElementClickPayload& payload) { return click(payload, false); }
inline ElementActionResult selectElement(const ElementClickPayload& payload) { return click(payload, true); }
ElementActionResult setElementValue(const ElementSetValuePayload& payload);
ElementActionResult scrollElement(const ElementScrollPayload& payload);

// One left click at a screen point, not addressed to any process.
// Throws osEventFailed.
void postMouseClick(Point point);

// Focuses a keyboard-editable element through accessibility instead of
// clicking it; true when it then reads focused.
bool focusCoveredTextField(const AXElement& element);

// Focuses and clicks the element, selects all and types the value, then
// reads it back. Throws on every failure; what was typed stays typed.
void focusAndReplaceElementValue(const AXElement& element, const BoundaryRect& frame, const std::string& value,
                                 std::optional<pid_t> expectedPid);
// Each Unicode scalar as one key press carrying it, to the process when
// one is given (which must then stay frontmost), else session-wide.
void postUnicodeText(const std::string& text, std::optional<pid_t> targetPid);
bool keyboardSetValueVerified(const AXElement& element, const std::string& expected);

// "AXScrollUp", "AXScrollLeft", "AXScrollRight"; anything else scrolls down.
std::string_view scrollActionName(const std::string& direction);
// pages rounded half away from zero, limited to 1...4; absent is 1.
int scrollCount(std::optional<double> pages);

// The element's "AXValue" as text: a string unchanged, a number as its
// decimal text; absent when it reads nothing.
std::optional<std::string> readBackText(const AXElement& element);

}  // namespace ElementActionExecutor

}  // namespace velmo
