#include "actions/element_action_executor.h"
#include "actions/element_action_messages.h"
#include "actions/element_action_targeting.h"
#include "input/key_presses.h"
#include "input/unicode_scalars.h"
#include "observation/text_units.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::size_t fallbackCharacterLimit = 4096;
constexpr std::uint16_t letterAKey = 0;
constexpr double afterClickSeconds = 0.08;
constexpr double afterSelectAllSeconds = 0.04;
constexpr double afterTypingSeconds = 0.12;

[[noreturn]] void fail(VelmoComputerUseError (*make)(std::string), std::string_view message) { throw make(std::string(message)); }

}  // namespace

void ElementActionExecutor::focusAndReplaceElementValue(const AXElement& element, const BoundaryRect& frame, const std::string& value,
                                                        std::optional<pid_t> expectedPid) {
    if (!platform().accessibility->isProcessTrusted()) fail(&VelmoComputerUseError::axDenied, element_action_message::accessibilityRequiredToSetValues);
    if (value.empty() || characterCount(value) > fallbackCharacterLimit) {
        fail(&VelmoComputerUseError::invalidArgument, element_action_message::fallbackValueOutOfBounds);
    }
    Point centre = frameCentre(frame);
    std::optional<std::int32_t> expected;
    if (expectedPid) expected = static_cast<std::int32_t>(*expectedPid);
    assertHitTestTargetAtPoint(centre, expected, element);
    // Focus first: a click alone may land on a part of the control (a
    // clear icon, a spin arrow) that does not take the keyboard.
    (void)platform().accessibility->setAttributeValue(element, ax::focused, true);
    postMouseClick(centre);
    Clock& clock = *platform().clock;
    clock.sleep(afterClickSeconds);
    requireFrontmost(expectedPid);
    {
        KeyboardUse keyboard;
        if (!postKeyPress(expectedPid, {letterAKey, true, commandModifierFlag, ""})) fail(&VelmoComputerUseError::osEventFailed, element_action_message::selectAllEventsFailed);
        clock.sleep(afterSelectAllSeconds);
        postUnicodeText(value, expectedPid);
    }
    clock.sleep(afterTypingSeconds);
    if (!keyboardSetValueVerified(element, value)) fail(&VelmoComputerUseError::osEventFailed, element_action_message::keyboardValueNotVerified);
}

void ElementActionExecutor::postUnicodeText(const std::string& text, std::optional<pid_t> targetPid) {
    for (const std::string& scalar : unicodeScalars(text)) {
        // Checked before each scalar, so "ab" makes two checks and two key presses. If another
        // application comes forward midway, typing stops there, and what was already typed stays
        // in the field.
        requireFrontmost(targetPid);
        if (!postKeyPress(targetPid, {letterAKey, true, 0, scalar})) fail(&VelmoComputerUseError::osEventFailed, element_action_message::typingEventsFailed);
    }
}

}  // namespace velmo
