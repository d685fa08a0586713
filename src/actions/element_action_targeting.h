#pragma once

// What the element actions check before anything reaches the target: the
// observed element found again (observation/element_targeting), its process,
// its frame inside the confirmed hot zone, and, before posted input, that
// no other control covers it and that its application came to the front.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "observation/element_targeting.h"
#include "platform/accessibility_roles.h"
#include "platform/geometry.h"
#include "protocol/boundary_rect.h"

namespace velmo {

// The order of the element checks after the element is found again: click,
// select and set value check the pid before and after the frame; scroll
// checks the frame, then the pid.
enum class ElementCheckOrder { pidFramePid, framePid };

// What must lie inside the hot zone: the whole frame for actions that post
// input at it, the part a person sees for a scroll, which moves what is
// hidden into view (a page's list runs far below its window).
enum class ZoneRule { wholeFrame, visiblePart };

struct ElementTarget {
    ResolvedTarget resolved;
    BoundaryRect frame;  // as read by the frame check
    // The panel owner's pid for an element of a colour panel, else the
    // client's expected pid (possibly absent).
    std::optional<std::int32_t> expectedPid;
};

// Throws the targeting errors, then invalidArgument for a frame outside the
// boundary or targetIntercepted for another process.
ElementTarget targetObservedElement(const ObservedElementReference& reference, const BoundaryRect& boundary, ElementCheckOrder order,
                                    ZoneRule zone = ZoneRule::wholeFrame);

// Reads the element's pid afresh and compares it with the expected one.
void assertElementPid(const AXElement& element, std::optional<std::int32_t> expectedPid);
// Reads the element's frame afresh; it must lie wholly inside the boundary
// (edges inclusive). Returns the frame.
BoundaryRect assertFrameInsideBoundary(const AXElement& element, const BoundaryRect& boundary);
// The element's frame clipped by each ancestor that scrolls its content (a
// scroll area, a web page) and by its window; none when nothing of it shows
// or its frame cannot be read.
std::optional<BoundaryRect> visibleFrame(const AXElement& element);
// The visible part must be non-empty and lie wholly inside the boundary
// (edges inclusive). Returns the visible part.
BoundaryRect assertVisiblePartInsideBoundary(const AXElement& element, const BoundaryRect& boundary);

Point frameCentre(const BoundaryRect& frame);

// The element under the point must be the target or one of its first 15
// ancestors. Passes at once when no pid is expected.
void assertHitTestTargetAtPoint(Point point, std::optional<std::int32_t> expectedPid, const AXElement& target);

// Unhides and activates the target's application (the panel owner for a
// colour panel), waits 0.15 s and requires it frontmost. Call under the lease.
void prepareForeground(const ElementTarget& target);

// Text roles that take typed input, unless they read as disabled.
bool allowsKeyboardSetValueFallback(AXRoleKind role, std::optional<bool> enabled);
bool allowsKeyboardSetValueFallback(const std::optional<std::string>& role, std::optional<bool> enabled);
bool isKeyboardEditable(const AXElement& element);

// Whether the element's own (untranslated) action names include the name exactly.
bool supportsAction(const AXElement& element, std::string_view action);

}  // namespace velmo
