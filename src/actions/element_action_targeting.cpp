#include "actions/element_action_targeting.h"

#include <algorithm>
#include <array>

#include "actions/element_action_messages.h"
#include "input/click_executor.h"
#include "input/key_presses.h"
#include "observation/accessibility_readers.h"
#include "observation/redaction.h"
#include "platform/accessibility_names.h"
#include "platform/geometry.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

// Bounds both parent walks, so a very deep or circular parent chain cannot keep a hit test
// running.
constexpr int hitTestComparedElements = 16;  // the hit element and 15 ancestors
constexpr double activationSettleSeconds = 0.15;
// Reaching this limit ends the clipping walk with what has been clipped so far; it is not an
// error.
constexpr int clippingAncestorsRead = 24;

constexpr std::array clippingRoles{AXRoleKind::scrollArea, AXRoleKind::webArea, AXRoleKind::window};

constexpr std::array windowLevelRoles{AXRoleKind::window, AXRoleKind::sheet, AXRoleKind::application};

constexpr std::array keyboardEditableRoles{AXRoleKind::textField, AXRoleKind::textArea, AXRoleKind::comboBox, AXRoleKind::searchField};

[[noreturn]] void throwIntercepted(std::string_view message) { throw VelmoComputerUseError::targetIntercepted(std::string(message)); }

// Compares all four edges, inclusively. In a boundary of x 0 and width 100, a frame at x 90 with
// width 10 ends at 100 and passes, while width 11 ends at 101 and fails.
bool insideBoundary(const BoundaryRect& frame, const BoundaryRect& boundary) {
    return boundary.x <= frame.x && boundary.y <= frame.y && frame.x + frame.width <= boundary.x + boundary.width &&
           frame.y + frame.height <= boundary.y + boundary.height;
}

// The platform's intersection, on the protocol's rectangles.
std::optional<BoundaryRect> sharedPart(const BoundaryRect& frame, const BoundaryRect& clip) {
    auto shared = intersection(Rect{{frame.x, frame.y}, {frame.width, frame.height}}, Rect{{clip.x, clip.y}, {clip.width, clip.height}});
    if (!shared) return std::nullopt;
    return BoundaryRect{shared->origin.x, shared->origin.y, shared->size.width, shared->size.height};
}

bool clipsItsContent(const AXElementRead& read) {
    return isRoleAmong(read.roleKind, clippingRoles);
}

std::optional<RunningApplication> runningApplicationWithPid(pid_t pid) {
    for (auto& application : platform().workspace->runningApplications()) {
        if (application.processIdentifier == pid) return std::move(application);
    }
    return std::nullopt;
}

// The hit element or one of its ancestors is the target: the toolkit found
// the target or a part drawn inside it. A container that builds its
// children on demand answers the hit test with a new object for the target:
// it is the target when it stands at the target's place.
bool hitIsInsideTarget(const AXElement& hit, const AXElement& target) {
    // The container is read once for both places.
    AccessibilityReadScope scope(*platform().accessibility);
    auto targetPlace = platform().accessibility->transientPlace(target);
    std::optional<AXElement> current = hit;
    for (int compared = 0; current && compared < hitTestComparedElements; ++compared) {
        if (*current == target || (targetPlace && isAtPlace(*current, *targetPlace))) return true;
        current = axRead(*current).parent;
    }
    return false;
}

// The hit element is the view that draws the target: some toolkits' hit tests
// stop at a container (a notebook answers with itself for its pages' content,
// item views of Qt applications for their cells). The window is never such a
// view: a hit test that went no deeper than the window has not seen the
// control at the point.
bool hitIsTargetsView(const AXElement& hit, const AXElement& target) {
    std::optional<AXElement> current = axRead(target).parent;
    for (int compared = 1; current && compared < hitTestComparedElements; ++compared) {
        AXElementRead read = axRead(*current);
        if (!read.role || isRoleAmong(read.roleKind, windowLevelRoles)) return false;
        if (*current == hit) return true;
        current = read.parent;
    }
    return false;
}

// Accepts the hit in either direction: at or below the target, or on a container between the
// target and its window.
bool isTargetAtItsToolkitsGranularity(const AXElement& hit, const AXElement& target) {
    return hitIsInsideTarget(hit, target) || hitIsTargetsView(hit, target);
}

}  // namespace

void assertElementPid(const AXElement& element, std::optional<std::int32_t> expectedPid) {
    // The snapshot's own summary (role and redacted label), never a value.
    ClickExecutor::assertExpectedTargetPid(elementPid(element), expectedPid, redactedRoleAndLabel(element));
}

BoundaryRect assertFrameInsideBoundary(const AXElement& element, const BoundaryRect& boundary) {
    auto frame = axFrame(element);
    if (!frame || !insideBoundary(*frame, boundary)) throw VelmoComputerUseError::invalidArgument(std::string(element_action_message::outsideHotZone));
    return *frame;
}

std::optional<BoundaryRect> visibleFrame(const AXElement& element) {
    // One read of each ancestor: its role, frame and parent come together.
    AccessibilityReadScope scope(*platform().accessibility);
    AXElementRead read = axRead(element);
    std::optional<BoundaryRect> visible = boundaryRect(read.frame);
    auto ancestor = read.parent;
    for (int ancestorsRead = 0; visible && ancestor && ancestorsRead < clippingAncestorsRead; ++ancestorsRead) {
        AXElementRead ancestorRead = axRead(*ancestor);
        // An ancestor whose frame cannot be read (or reads empty, as a
        // browser answers for a page it has not measured yet) clips nothing
        // this walk can know; the next one still does.
        if (clipsItsContent(ancestorRead)) {
            if (auto clip = boundaryRect(ancestorRead.frame); clip && clip->width > 0 && clip->height > 0) visible = sharedPart(*visible, *clip);
        }
        ancestor = ancestorRead.parent;
    }
    return visible;
}

BoundaryRect assertVisiblePartInsideBoundary(const AXElement& element, const BoundaryRect& boundary) {
    auto visible = visibleFrame(element);
    if (!visible || !insideBoundary(*visible, boundary)) throw VelmoComputerUseError::invalidArgument(std::string(element_action_message::outsideHotZone));
    return *visible;
}

ElementTarget targetObservedElement(const ObservedElementReference& reference, const BoundaryRect& boundary, ElementCheckOrder order, ZoneRule zone) {
    ResolvedTarget resolved = resolveObservedElement(reference);
    // The surface owner's pid takes precedence over the client's, because such an element lives in
    // another process than the client named.
    std::optional<std::int32_t> expectedPid = resolved.surfaceOwnerPid ? resolved.surfaceOwnerPid : reference.expectedTargetPid;
    // With pidFramePid the process is checked on both sides of the frame read; with framePid only
    // the check after it runs, so a wrong frame is reported before a wrong process.
    if (order == ElementCheckOrder::pidFramePid) assertElementPid(resolved.element, expectedPid);
    BoundaryRect frame = zone == ZoneRule::visiblePart ? assertVisiblePartInsideBoundary(resolved.element, boundary)
                                                       : assertFrameInsideBoundary(resolved.element, boundary);
    assertElementPid(resolved.element, expectedPid);
    return {std::move(resolved), frame, expectedPid};
}

// For a frame at 10, 20 of size 100 by 40 the centre is 60, 40.
Point frameCentre(const BoundaryRect& frame) { return {frame.x + frame.width * 0.5, frame.y + frame.height * 0.5}; }

void assertHitTestTargetAtPoint(Point point, std::optional<std::int32_t> expectedPid, const AXElement& target) {
    Accessibility& accessibility = *platform().accessibility;
    // Asked whatever process is expected: a frame in a window of unknown
    // scale does not say where the mouse would land.
    auto hit = accessibility.elementAtPosition(static_cast<float>(point.x), static_cast<float>(point.y));
    ClickExecutor::refuseUnplaceablePoint(hit.status, point);
    if (!expectedPid) return;
    if (hit.status != AXStatus::success || !hit.value) {
        throwIntercepted(std::string(element_action_message::hitTestLookupFailedPrefix) + std::to_string(static_cast<int>(hit.status)));
    }
    assertElementPid(*hit.value, expectedPid);
    if (!isTargetAtItsToolkitsGranularity(*hit.value, target)) throwIntercepted(element_action_message::differentControlCovers);
}

void prepareForeground(const ElementTarget& target) {
    RunningApplication application = target.resolved.application;
    if (target.resolved.surfaceOwnerPid) {
        // When the owner is not among the running applications, the resolved application is
        // brought forward instead.
        if (auto owner = runningApplicationWithPid(*target.resolved.surfaceOwnerPid)) application = std::move(*owner);
    }
    Workspace& workspace = *platform().workspace;
    workspace.unhide(application.processIdentifier);
    workspace.activate(application.processIdentifier);
    // Activation takes effect with a delay, so the frontmost check must come after this wait;
    // without it the check could still see the previous application.
    platform().clock->sleep(activationSettleSeconds);
    requireFrontmost(application.processIdentifier);
}

bool allowsKeyboardSetValueFallback(AXRoleKind role, std::optional<bool> enabled) { return isRoleAmong(role, keyboardEditableRoles) && enabled.value_or(true); }

bool allowsKeyboardSetValueFallback(const std::optional<std::string>& role, std::optional<bool> enabled) {
    return allowsKeyboardSetValueFallback(roleKindOf(role), enabled);
}

bool isKeyboardEditable(const AXElement& element) {
    AXElementRead read = axRead(element);
    return allowsKeyboardSetValueFallback(read.roleKind, read.enabled);
}

bool supportsAction(const AXElement& element, std::string_view action) {
    auto names = axRead(element, {.actions = true}).actions;
    return std::find(names.begin(), names.end(), action) != names.end();
}

}  // namespace velmo
