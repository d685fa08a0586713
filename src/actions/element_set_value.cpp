#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "actions/element_action_executor.h"
#include "actions/element_action_messages.h"
#include "actions/element_action_targeting.h"
#include "actions/exact_decimal.h"
#include "input/foreground_input_coordinator.h"
#include "observation/accessibility_readers.h"
#include "observation/gui_harness_coordinator.h"
#include "observation/redaction.h"
#include "observation/text_units.h"
#include "input/click_executor.h"
#include "platform/accessibility_names.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::string_view foregroundMode = "foreground";
constexpr double setValueTimeoutSeconds = 1.0;
constexpr int readBackAttempts = 4;
constexpr double readBackPauseSeconds = 0.08;

// The values fill the reference by position, so their order here has to follow the order it
// declares.
ObservedElementReference referenceOf(const ElementSetValuePayload& payload) {
    return {payload.appName, payload.bundleId, payload.expectedTargetPid, payload.stateId, payload.elementId, payload.expectedWindowSignature};
}

// Up to four reads, 0.08 s apart; true at the first that passes.
template <class Test>
bool readBackPasses(const AXElement& element, Test passes) {
    for (int attempt = 0; attempt < readBackAttempts; ++attempt) {
        // There is no pause before the first read: an immediate match waits for nothing, and four
        // failures wait 3 x 0.08 = 0.24 s.
        if (attempt > 0) platform().clock->sleep(readBackPauseSeconds);
        // An unreadable value only uses up one attempt; a later read can still pass.
        auto text = ElementActionExecutor::readBackText(element);
        if (text && passes(*text)) return true;
    }
    return false;
}

// Compares exact decimals instead of raw text or doubles, so a control showing "2.50" matches a
// requested "2.5". Either side without a plain decimal form makes this false.
bool numericReadBackMatches(const std::string& readBack, const std::string& requested) {
    auto shown = exactDecimalValue(readBack);
    auto wanted = exactDecimalValue(requested);
    return shown && wanted && *shown == *wanted;
}

// Decimal and scientific notation, surrounded by nothing but the trimmed
// whitespace; infinities and NaN are no value a control can take.
std::optional<double> parsedNumber(const std::string& value) {
    std::string trimmed = trimmedWhitespace(value);
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(trimmed.c_str(), &end);
    // The whole text has to be consumed: "12px" stops at the "p" and is refused. "1e999" overflows
    // to infinity and is refused by the finiteness test.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

ElementActionResult setWithKeyboard(const ElementSetValuePayload& payload, const ElementTarget& target) {
    ForegroundInputCoordinator::validateMode(payload.executionMode);
    // Checked before the lease is taken, so a background request fails without disturbing the
    // foreground.
    if (payload.executionMode != foregroundMode) {
        throw VelmoComputerUseError::foregroundRequired(std::string(element_action_message::foregroundRequired));
    }
    auto lease = ForegroundInputCoordinator::acquire();
    // The window comes forward first; frame and pid are checked after that, so typing relies on
    // what the element reports then and not on the earlier lookup.
    prepareForeground(target);
    const AXElement& element = target.resolved.element;
    BoundaryRect frame = assertFrameInsideBoundary(element, payload.boundary);
    assertElementPid(element, target.expectedPid);
    std::optional<pid_t> expectedPid;
    if (target.expectedPid) expectedPid = static_cast<pid_t>(*target.expectedPid);
    ElementActionExecutor::focusAndReplaceElementValue(element, frame, payload.value, expectedPid);
    // The lease covers everything up to the end of typing, but not the building of the result.
    lease.release();
    return elementActionResult(Strategy::elementFocusKeyboardSetValue, payload.elementId, target.resolved.windowSignature, element);
}

}  // namespace

std::optional<std::string> ElementActionExecutor::readBackText(const AXElement& element) {
    return valueText(axRead(element, {.value = true}).value);
}

ElementActionResult ElementActionExecutor::setElementValue(const ElementSetValuePayload& payload) {
    ForegroundInputCoordinator::validateMode(payload.executionMode);
    ElementTarget target = targetObservedElement(referenceOf(payload), payload.boundary, ElementCheckOrder::pidFramePid);
    const AXElement& element = target.resolved.element;
    auto result = [&](Strategy strategy, bool readBackMatched = true) {
        return elementActionResult(strategy, payload.elementId, target.resolved.windowSignature, element, readBackMatched);
    };
    auto pid = elementPid(element);
    if (pid && *pid == ::getpid() && GuiHarnessCoordinator::shared().setHarnessTextInputIfMatched(redactedLabel(element), payload.value)) {
        return result(Strategy::nativeHarnessSetValue);
    }
    Accessibility& accessibility = *platform().accessibility;
    AccessibilityMessagingTimeout timeout(accessibility, element, setValueTimeoutSeconds);
    std::optional<std::string> shownBefore = readBackText(element);
    if (shownBefore == payload.value) return result(Strategy::axValueAlreadySet);

    AXStatus textStatus = accessibility.setAttributeValue(element, ax::value, payload.value);
    if (textStatus == AXStatus::success) {
        if (readBackPasses(element, [&](const std::string& text) { return text == payload.value; })) return result(Strategy::axSetValue);
        // Some toolkits accept the set and drop it (Firefox's and
        // Thunderbird's text fields ignore editable-text calls): the field
        // still shows what it showed, and only typing changes it. A field
        // that changed into something else (reformatted, masked) took the
        // value; one that shows it late (GTK 4) is told in background mode
        // as the mismatch it is, and typed over in foreground mode.
        if (payload.executionMode == foregroundMode && isKeyboardEditable(element) && ElementActionExecutor::readBackText(element) == shownBefore) {
            return setWithKeyboard(payload, target);
        }
        return result(Strategy::axSetValue, false);
    }
    if (auto number = parsedNumber(payload.value); number && accessibility.setAttributeValue(element, ax::value, *number) == AXStatus::success) {
        return result(Strategy::axSetNumericValue,
                      readBackPasses(element, [&](const std::string& text) { return numericReadBackMatches(text, payload.value); }));
    }
    if (isKeyboardEditable(element)) return setWithKeyboard(payload, target);
    throw VelmoComputerUseError::osEventFailed(std::string(element_action_message::setValueFailedPrefix) + std::to_string(static_cast<int>(textStatus)) +
                                               ".");
}

// Polls for the exact text and returns false after the last attempt, leaving the reaction to the
// caller.
bool ElementActionExecutor::keyboardSetValueVerified(const AXElement& element, const std::string& expected) {
    return readBackPasses(element, [&](const std::string& text) { return text == expected; });
}

}  // namespace velmo
