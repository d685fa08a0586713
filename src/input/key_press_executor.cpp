#include "input/key_press_executor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "input/foreground_input_coordinator.h"
#include "input/input_messages.h"
#include "input/key_presses.h"
#include "observation/text_units.h"
#include "platform/platform.h"
#include "platform/virtual_keys.h"
#include "protocol/service_error.h"
#include "protocol/strategies.h"

namespace velmo {

namespace {

// The modifier sets a key may be pressed with, one bit each.
enum Chord : std::uint8_t { plain = 1, shift = 2, control = 4, controlShift = 8 };
constexpr std::uint8_t anyChord = plain | shift | control | controlShift;
constexpr std::uint8_t modifiedOnly = shift | control | controlShift;

struct PressableKey {
    std::array<std::string_view, 3> names;  // the first is the answered one; empty spellings are unused
    std::uint16_t virtualKey;
    std::uint8_t chords;
};

// A letter alone is text (input_text types it). Escape and F2 take no
// Control: Control+Escape opens the desktop's menu or task list in several
// desktops, and Control with a function key switches workspaces in Xfce and
// Plasma.
constexpr std::array namedKeys{
    PressableKey{{"tab", "", ""}, virtual_key::tab, anyChord},
    PressableKey{{"left", "arrowleft", "leftarrow"}, virtual_key::left, anyChord},
    PressableKey{{"right", "arrowright", "rightarrow"}, virtual_key::right, anyChord},
    PressableKey{{"up", "arrowup", "uparrow"}, virtual_key::up, anyChord},
    PressableKey{{"down", "arrowdown", "downarrow"}, virtual_key::down, anyChord},
    PressableKey{{"home", "", ""}, virtual_key::home, anyChord},
    PressableKey{{"end", "", ""}, virtual_key::end, anyChord},
    PressableKey{{"pageup", "prior", ""}, virtual_key::pageUp, anyChord},
    PressableKey{{"pagedown", "next", ""}, virtual_key::pageDown, anyChord},
    PressableKey{{"backspace", "", ""}, virtual_key::backspace, anyChord},
    PressableKey{{"delete", "del", "forwarddelete"}, virtual_key::forwardDelete, anyChord},
    PressableKey{{"return", "enter", ""}, virtual_key::returnKey, anyChord},
    PressableKey{{"escape", "esc", ""}, virtual_key::escape, plain},
    PressableKey{{"f2", "", ""}, virtual_key::f2, plain | shift},
};

constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz";

constexpr auto pressableKeys = [] {
    std::array<PressableKey, namedKeys.size() + alphabet.size()> keys{};
    std::copy(namedKeys.begin(), namedKeys.end(), keys.begin());
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        keys[namedKeys.size() + index] = {{alphabet.substr(index, 1), "", ""}, virtual_key::letters[index], modifiedOnly};
    }
    return keys;
}();

enum class ModifierEffect { control, shift, reachesDesktop };

struct ModifierName {
    std::string_view name;
    ModifierEffect effect;
};

// "command" is the protocol's primary shortcut modifier, Control here, as in
// send_hotkey.
constexpr std::array modifierNames{
    ModifierName{"control", ModifierEffect::control},      ModifierName{"ctrl", ModifierEffect::control},
    ModifierName{"command", ModifierEffect::control},      ModifierName{"shift", ModifierEffect::shift},
    ModifierName{"alt", ModifierEffect::reachesDesktop},   ModifierName{"option", ModifierEffect::reachesDesktop},
    ModifierName{"altgr", ModifierEffect::reachesDesktop}, ModifierName{"super", ModifierEffect::reachesDesktop},
    ModifierName{"meta", ModifierEffect::reachesDesktop},  ModifierName{"win", ModifierEffect::reachesDesktop},
    ModifierName{"windows", ModifierEffect::reachesDesktop}, ModifierName{"hyper", ModifierEffect::reachesDesktop},
};

[[noreturn]] void throwInvalid(std::string_view message) { throw VelmoComputerUseError::invalidArgument(std::string(message)); }

// Lower case without the spaces, dashes and underscores people put in key
// names ("Page Up", "page_down", "Arrow-Left").
std::string keyName(std::string_view text) {
    std::string name = lowercased(trimmedWhitespace(text));
    std::erase_if(name, [](char character) { return character == ' ' || character == '-' || character == '_'; });
    return name;
}

struct HeldModifiers {
    bool control = false;
    bool shift = false;

    Chord chord() const {
        constexpr std::array<Chord, 4> byControlThenShift{plain, Chord::shift, Chord::control, controlShift};
        return byControlThenShift[(control ? 2 : 0) + (shift ? 1 : 0)];
    }
};

// Every name is read before any is refused, so that a desktop combination
// is named as such whatever comes with it.
HeldModifiers heldModifiers(const std::optional<std::vector<std::string>>& modifiers) {
    HeldModifiers held;
    bool unknown = false;
    bool desktop = false;
    for (const std::string& given : modifiers.value_or(std::vector<std::string>{})) {
        std::string name = keyName(given);
        if (name.empty()) continue;
        auto found = std::find_if(modifierNames.begin(), modifierNames.end(), [&](const ModifierName& candidate) { return candidate.name == name; });
        if (found == modifierNames.end()) unknown = true;
        else if (found->effect == ModifierEffect::reachesDesktop) desktop = true;
        else if (found->effect == ModifierEffect::control) held.control = true;
        else held.shift = true;
    }
    if (desktop) throwInvalid(input_message::keyPressReachesDesktop);
    if (unknown) throwInvalid(input_message::unknownKeyModifier);
    return held;
}

const PressableKey& pressableKey(const std::string& name, Chord chord) {
    auto found = std::find_if(pressableKeys.begin(), pressableKeys.end(), [&](const PressableKey& key) {
        return !name.empty() && std::find(key.names.begin(), key.names.end(), name) != key.names.end();
    });
    if (found == pressableKeys.end() || !(found->chords & chord)) throwInvalid(input_message::unsupportedKeyPress);
    return *found;
}

std::vector<std::string> answeredModifiers(const HeldModifiers& held) {
    std::vector<std::string> names;
    if (held.control) names.emplace_back("control");
    if (held.shift) names.emplace_back("shift");
    return names;
}

std::uint64_t modifierFlags(const HeldModifiers& held) { return (held.control ? commandModifierFlag : 0) | (held.shift ? shiftModifierFlag : 0); }

}  // namespace

KeyPressResult KeyPressExecutor::pressKey(const KeyPressRequestPayload& payload) {
    HeldModifiers held = heldModifiers(payload.modifiers);
    const PressableKey& key = pressableKey(keyName(payload.key), held.chord());
    if (payload.targetPid <= 0) throwInvalid(input_message::keyPressTargetInvalid);
    if (!platform().accessibility->isProcessTrusted()) throw VelmoComputerUseError::axDenied(std::string(input_message::accessibilityRequiredToPressKeys));
    auto lease = ForegroundInputCoordinator::acquire();
    KeyboardUse keyboard;
    pid_t target = payload.targetPid;
    requireFrontmost(target);
    if (!postKeyPress(target, {key.virtualKey, true, modifierFlags(held), ""})) {
        throw VelmoComputerUseError::osEventFailed(std::string(input_message::keyPressEventsFailed));
    }
    lease.release();

    KeyPressResult result;
    result.strategy = std::string(strategyName(Strategy::pidKeyPress));
    result.key = std::string(key.names.front());
    result.modifiers = answeredModifiers(held);
    result.targetSummary = "pid=" + std::to_string(target);
    return result;
}

}  // namespace velmo
