#include <unistd.h>

#include "actions/current_application.h"
#include "actions/element_action_executor.h"
#include "actions/element_action_messages.h"
#include "actions/element_action_targeting.h"
#include "input/click_executor.h"
#include "input/foreground_input_coordinator.h"
#include "observation/accessibility_readers.h"
#include "observation/gui_harness_coordinator.h"
#include "observation/redaction.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view backgroundMode = "background";
constexpr std::string_view foregroundMode = "foreground";
constexpr std::string_view processTargetedMouseClick = "process_targeted_mouse_click";
constexpr std::string_view elementMouseClick = "element_mouse_click";
constexpr double pressTimeoutSeconds = 1.0;
constexpr double afterMoveSeconds = 0.025;
constexpr double buttonHoldSeconds = 0.055;
constexpr double afterFocusSeconds = 0.05;
constexpr double menuOpenWaitSeconds = 0.5;
// A toolkit opens a clicked menu once it has handled the pointer's events,
// which it may queue behind a redraw.
constexpr double menuOpenAfterClickSeconds = 1.0;
constexpr double menuOpenPollSeconds = 0.05;

// An absent mode matches no name, so requireForegroundMode refuses it just as it refuses
// background.
bool isMode(const std::optional<std::string>& mode, std::string_view expected) { return mode && *mode == expected; }

void requireForegroundMode(const std::optional<std::string>& mode) {
    if (!isMode(mode, foregroundMode)) throw VelmoComputerUseError::foregroundRequired(std::string(element_action_message::foregroundRequired));
}

ObservedElementReference referenceOf(const ElementClickPayload& payload) {
    return {payload.appName, payload.bundleId, payload.expectedTargetPid, payload.stateId, payload.elementId, payload.expectedWindowSignature};
}

// Reports the signature of the window the element was found in, not the one the payload expected.
ElementActionResult resultOf(Strategy strategy, const ElementClickPayload& payload, const ElementTarget& target) {
    return elementActionResult(strategy, payload.elementId, target.resolved.windowSignature, target.resolved.element);
}

// A closed menu-bar item: its press must open its menu.
bool isClosedMenuBarItem(const AXElement& element) {
    AXElementRead read = axRead(element);
    return read.roleKind == AXRoleKind::menuBarItem && read.selected != true;
}

// Whether the item's menu opened within a moment of its press. GTK 2 answers
// the press of a menu-bar item with success and opens nothing unless the
// pointer pressed it.
bool menuOpened(const AXElement& item, double waitSeconds = menuOpenWaitSeconds) {
    Clock& clock = *platform().clock;
    double deadline = clock.monotonicNow() + waitSeconds;
    while (axRead(item).selected != true) {
        if (clock.monotonicNow() >= deadline) return false;
        clock.sleep(menuOpenPollSeconds);
    }
    return true;
}

// A closed menu-bar item whose menu the toolkit publishes: a click on it
// opens that menu, or it went nowhere.
bool mustOpenItsMenu(const AXElement& element) { return isClosedMenuBarItem(element) && platform().accessibility->isClosedMenu(element); }

// Why a clicked menu stayed closed. An application that shows a modal dialog
// (VLC's first-run privacy dialog) takes no input in its other windows, and
// its toolkit may say so by no state at all: the application's active window
// is then another one than the item's.
[[noreturn]] void throwMenuDidNotOpen(const ElementTarget& target) {
    const RunningApplication& application = target.resolved.application;
    auto active = focusedWindow(platform().accessibility->applicationElement(application.processIdentifier));
    if (active && windowSignature(application, *active) != target.resolved.windowSignature) {
        throw VelmoComputerUseError::targetIntercepted(std::string(element_action_message::menuBlockedByWindowPrefix) +
                                                       axRead(*active).title.value_or("") +
                                                       std::string(element_action_message::menuBlockedByWindowSuffix));
    }
    throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::menuDidNotOpen));
}

bool isOwnHarnessControl(const AXElement& element) {
    auto pid = elementPid(element);
    return pid && *pid == ::getpid() && GuiHarnessCoordinator::shared().isHarnessControlLabel(redactedLabel(element));
}

ElementActionResult clickHarnessControl(const ElementClickPayload& payload, const ElementTarget& target) {
    requireForegroundMode(payload.executionMode);
    auto lease = ForegroundInputCoordinator::acquire();
    prepareForeground(target);
    // Uses the frame from the targeting step, unlike clickWithMouse, which reads it again: no
    // pointer event goes to this point, as the coordinator performs the control by its label.
    assertHitTestTargetAtPoint(frameCentre(target.frame), target.expectedPid, target.resolved.element);
    if (!GuiHarnessCoordinator::shared().performHarnessControl(redactedLabel(target.resolved.element))) {
        throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::harnessControlDidNotPerform));
    }
    lease.release();
    return resultOf(Strategy::nativeHarnessClick, payload, target);
}

// Activates the application and clicks the element's centre, after proving
// again that the element is inside the boundary and is what the point hits.
ElementActionResult clickWithMouse(const ElementClickPayload& payload, const ElementTarget& target, bool chosenByClient) {
    requireForegroundMode(payload.executionMode);
    bool opensMenu = mustOpenItsMenu(target.resolved.element);
    auto lease = ForegroundInputCoordinator::acquire();
    prepareForeground(target);
    const AXElement& element = target.resolved.element;
    BoundaryRect frame = assertFrameInsideBoundary(element, payload.boundary);
    assertElementPid(element, target.expectedPid);
    Point centre = frameCentre(frame);
    try {
        assertHitTestTargetAtPoint(centre, target.expectedPid, element);
    } catch (const VelmoComputerUseError& error) {
        // A text field under a popover can still take focus without a click
        // that would land on the popover.
        if (error.errorCase() != VelmoComputerUseError::Case::targetIntercepted || !ElementActionExecutor::focusCoveredTextField(element)) throw;
        lease.release();
        return resultOf(Strategy::axFocusCoveredTextField, payload, target);
    }
    ElementActionExecutor::postMouseClick(centre);
    lease.release();
    if (opensMenu && !menuOpened(element, menuOpenAfterClickSeconds)) throwMenuDidNotOpen(target);
    return resultOf(chosenByClient ? Strategy::elementMouseClick : Strategy::eventInsideBoundary, payload, target);
}

}  // namespace

ElementActionResult ElementActionExecutor::click(const ElementClickPayload& payload, bool selecting) {
    ForegroundInputCoordinator::validateMode(payload.executionMode);
    if (isMode(payload.executionMode, backgroundMode) && payload.activationStrategy == processTargetedMouseClick) {
        throw VelmoComputerUseError::foregroundRequired(std::string(element_action_message::processTargetedClickRefused));
    }
    ElementTarget target = targetObservedElement(referenceOf(payload), payload.boundary, ElementCheckOrder::pidFramePid);
    const AXElement& element = target.resolved.element;
    if (selecting && axRead(element).selected == true) return resultOf(Strategy::axAlreadySelected, payload, target);
    if (isOwnHarnessControl(element)) return clickHarnessControl(payload, target);
    if (payload.activationStrategy == elementMouseClick) return clickWithMouse(payload, target, true);
    if (supportsAction(element, ax::action::press)) {
        bool opensMenu = isClosedMenuBarItem(element);
        AccessibilityMessagingTimeout timeout(*platform().accessibility, element, pressTimeoutSeconds);
        AXStatus status = platform().accessibility->performAction(element, ax::action::press);
        if (status == AXStatus::success && !(opensMenu && !menuOpened(element))) return resultOf(Strategy::axPress, payload, target);
        // A menu that did not open after a press said to succeed was not
        // opened: the pointer opens it, where the mode allows input.
        if (status == AXStatus::success) return clickWithMouse(payload, target, false);
        // Only a press the element refused outright may be retried with the
        // mouse; any other failure may have pressed it already.
        if (status != AXStatus::actionUnsupported) {
            throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::pressOutcomeUnknownPrefix) +
                                                       std::to_string(static_cast<int>(status)) +
                                                       std::string(element_action_message::pressOutcomeUnknownSuffix));
        }
    }
    return clickWithMouse(payload, target, false);
}

void ElementActionExecutor::postMouseClick(Point point) {
    EventPosting& events = *platform().events;
    Clock& clock = *platform().clock;
    // A move that cannot be posted is tolerated and just skips its pause, since the button events
    // carry the point themselves; a failed button event throws.
    if (events.postMouseEvent({MouseEventType::mouseMoved, point, MouseButton::left, 1})) clock.sleep(afterMoveSeconds);
    auto fail = [] { throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::mouseEventsFailed)); };
    if (!events.postMouseEvent({MouseEventType::leftMouseDown, point, MouseButton::left, 1})) fail();
    clock.sleep(buttonHoldSeconds);
    if (!events.postMouseEvent({MouseEventType::leftMouseUp, point, MouseButton::left, 1})) fail();
}

bool ElementActionExecutor::focusCoveredTextField(const AXElement& element) {
    if (!isKeyboardEditable(element)) return false;
    Accessibility& accessibility = *platform().accessibility;
    AccessibilityMessagingTimeout timeout(accessibility, element, pressTimeoutSeconds);
    if (accessibility.setAttributeValue(element, ax::focused, true) != AXStatus::success) return false;
    platform().clock->sleep(afterFocusSeconds);
    return axRead(element).focused == true;
}

}  // namespace velmo
