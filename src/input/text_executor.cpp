#include "input/text_executor.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "input/foreground_input_coordinator.h"
#include "input/input_messages.h"
#include "input/key_presses.h"
#include "input/unicode_scalars.h"
#include "observation/text_units.h"
#include "platform/platform.h"
#include "protocol/strategies.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

constexpr std::size_t textCharacterLimit = 4096;
// Text presses all carry this one key code, and the scalar travels as the event's text.
constexpr std::uint16_t textVirtualKey = 0;
// Shared by the hotkey table and postReturnKey, so a submit and a return hotkey press the same
// key.
constexpr std::uint16_t returnVirtualKey = 36;

struct AllowedHotkey {
    std::array<std::string_view, 2> keys;  // an empty second spelling is unused
    bool withCommand;
    // When set, the row matches only if the request names a process, so the key is refused
    // session-wide.
    bool needsTarget;
    std::uint16_t virtualKey;
    Strategy pidStrategy;
    Strategy sessionStrategy;
    // The spelling reported back: a request for "esc" yields "escape" in the result.
    std::string_view canonicalKey;
};

constexpr std::array allowedHotkeys{
    AllowedHotkey{{"escape", "esc"}, false, false, 53, Strategy::pidHotkeyEscape, Strategy::sessionHotkeyEscape, "escape"},
    AllowedHotkey{{"return", "enter"}, false, true, returnVirtualKey, Strategy::pidHotkeyReturn, Strategy::sessionHotkeyReturn, "return"},
    AllowedHotkey{{"v", ""}, true, false, 9, Strategy::pidHotkeyPaste, Strategy::sessionHotkeyPaste, "v"},
    AllowedHotkey{{"n", ""}, true, true, 45, Strategy::pidHotkeyNewDocument, Strategy::sessionHotkeyNewDocument, "n"},
};

[[noreturn]] void throwMessage(VelmoComputerUseError (*make)(std::string), std::string_view message) { throw make(std::string(message)); }

std::string normalized(std::string_view text) { return lowercased(trimmedWhitespace(text)); }

// Trims and lowercases each name and drops blank ones, keeping order and duplicates: {" Command ",
// ""} becomes {"command"}, and an absent list becomes an empty one.
std::vector<std::string> normalizedModifiers(const std::optional<std::vector<std::string>>& modifiers) {
    std::vector<std::string> result;
    for (const auto& modifier : modifiers.value_or(std::vector<std::string>{})) {
        std::string name = normalized(modifier);
        if (!name.empty()) result.push_back(std::move(name));
    }
    return result;
}

// Finds the row where key, modifiers and target all fit, or null. Modifiers must equal the
// expected list exactly, so {"command", "command"} or an extra modifier does not match. "enter"
// without a target gives null because its row needs one, whereas "esc" matches either way. The
// pointer refers to the static table and stays valid after the call.
const AllowedHotkey* matchingHotkey(const std::string& key, const std::vector<std::string>& modifiers, bool hasTarget) {
    std::vector<std::string> command{"command"};
    auto matches = [&](const AllowedHotkey& hotkey) {
        bool keyMatches = std::find(hotkey.keys.begin(), hotkey.keys.end(), key) != hotkey.keys.end();
        bool modifiersMatch = hotkey.withCommand ? modifiers == command : modifiers.empty();
        return keyMatches && modifiersMatch && (hasTarget || !hotkey.needsTarget);
    };
    auto found = std::find_if(allowedHotkeys.begin(), allowedHotkeys.end(), matches);
    return found == allowedHotkeys.end() ? nullptr : &*found;
}

void requireTrust(std::string_view message) {
    if (!platform().accessibility->isProcessTrusted()) throwMessage(&VelmoComputerUseError::axDenied, message);
}

}  // namespace

void TextExecutor::validate(const TextInputRequestPayload& payload) {
    if (isBlank(payload.text)) throwMessage(&VelmoComputerUseError::invalidArgument, input_message::textInputEmpty);
    // The limit is inclusive: a count of 4096 passes and 4097 is refused.
    if (characterCount(payload.text) > textCharacterLimit) throwMessage(&VelmoComputerUseError::invalidArgument, input_message::textInputTooLarge);
}

std::optional<std::string> TextExecutor::targetSummary(std::optional<pid_t> targetPid) {
    if (!targetPid) return std::nullopt;
    return "pid=" + std::to_string(*targetPid);
}

void TextExecutor::postReturnKey(std::optional<pid_t> targetPid) {
    if (!postKeyPress(targetPid, {returnVirtualKey, true, 0, ""})) throwMessage(&VelmoComputerUseError::osEventFailed, input_message::returnKeyEventsFailed);
}

TextInputResult TextExecutor::performInput(const TextInputRequestPayload& payload) {
    validate(payload);
    requireTrust(input_message::accessibilityRequiredToType);
    // Every exit from here on, thrown errors included, gives the lease back.
    auto lease = ForegroundInputCoordinator::acquire();
    KeyboardUse keyboard;
    std::optional<pid_t> target = payload.targetPid;
    auto scalars = unicodeScalars(payload.text);
    for (const std::string& scalar : scalars) {
        requireFrontmost(target);
        if (!postKeyPress(target, {textVirtualKey, true, 0, scalar})) throwMessage(&VelmoComputerUseError::osEventFailed, input_message::keyboardEventsFailed);
    }
    bool submit = payload.submitAfterInput.value_or(false);
    if (submit) postReturnKey(target);
    lease.release();

    TextInputResult result;
    Strategy strategy = target ? (submit ? Strategy::pidKeyboardUnicodeReturn : Strategy::pidKeyboardUnicode)
                               : (submit ? Strategy::sessionKeyboardUnicodeReturn : Strategy::sessionKeyboardUnicode);
    result.strategy = std::string(strategyName(strategy));
    result.scalarCount = static_cast<std::int64_t>(scalars.size());
    result.targetSummary = targetSummary(target);
    return result;
}

HotkeyResult TextExecutor::performHotkey(const HotkeyRequestPayload& payload) {
    std::string key = normalized(payload.key);
    std::vector<std::string> modifiers = normalizedModifiers(payload.modifiers);
    std::optional<pid_t> target = payload.targetPid;
    const AllowedHotkey* hotkey = matchingHotkey(key, modifiers, target.has_value());
    if (!hotkey) throwMessage(&VelmoComputerUseError::invalidArgument, input_message::unsupportedHotkey);
    requireTrust(input_message::accessibilityRequiredForHotkeys);
    auto lease = ForegroundInputCoordinator::acquire();
    KeyboardUse keyboard;
    requireFrontmost(target);
    std::uint64_t flags = hotkey->withCommand ? commandModifierFlag : 0;
    if (!postKeyPress(target, {hotkey->virtualKey, true, flags, ""})) throwMessage(&VelmoComputerUseError::osEventFailed, input_message::hotkeyEventsFailed);
    lease.release();

    HotkeyResult result;
    result.strategy = std::string(strategyName(target ? hotkey->pidStrategy : hotkey->sessionStrategy));
    result.key = std::string(hotkey->canonicalKey);
    result.modifiers = modifiers;
    result.targetSummary = targetSummary(target);
    return result;
}

}  // namespace velmo
