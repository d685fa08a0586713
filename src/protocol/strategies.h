#pragma once

// The techniques an action reports in its result's "strategy" field, and
// their wire names, in one table.

#include <array>
#include <string_view>
#include <utility>

namespace velmo {

enum class Strategy {
    axPress,
    mouseAfterAxFallback,
    coordinateDrag,
    elementCentreDrag,
    pidKeyboardUnicode,
    pidKeyboardUnicodeReturn,
    sessionKeyboardUnicode,
    sessionKeyboardUnicodeReturn,
    pidHotkeyEscape,
    pidHotkeyReturn,
    pidHotkeyPaste,
    pidHotkeyNewDocument,
    sessionHotkeyEscape,
    sessionHotkeyReturn,
    sessionHotkeyPaste,
    sessionHotkeyNewDocument,
    pasteboardText,
    pasteboardImageFile,
    activateOrLaunch,
    activateExistingWindow,
    axMenuNewWindow,
    activateUnhideNoWindow,
    nativeHarness,
};

inline constexpr std::array<std::pair<Strategy, std::string_view>, 23> strategyNames{{
    {Strategy::axPress, "ax_press"},
    {Strategy::mouseAfterAxFallback, "cg_event_after_ax_fallback"},
    {Strategy::coordinateDrag, "cg_event_drag"},
    {Strategy::elementCentreDrag, "element_center_drag"},
    {Strategy::pidKeyboardUnicode, "cg_pid_keyboard_unicode"},
    {Strategy::pidKeyboardUnicodeReturn, "cg_pid_keyboard_unicode_return"},
    {Strategy::sessionKeyboardUnicode, "cg_session_keyboard_unicode"},
    {Strategy::sessionKeyboardUnicodeReturn, "cg_session_keyboard_unicode_return"},
    {Strategy::pidHotkeyEscape, "cg_pid_hotkey_escape"},
    {Strategy::pidHotkeyReturn, "cg_pid_hotkey_return"},
    {Strategy::pidHotkeyPaste, "cg_pid_hotkey_paste"},
    {Strategy::pidHotkeyNewDocument, "cg_pid_hotkey_new_document"},
    {Strategy::sessionHotkeyEscape, "cg_session_hotkey_escape"},
    {Strategy::sessionHotkeyReturn, "cg_session_hotkey_return"},
    {Strategy::sessionHotkeyPaste, "cg_session_hotkey_paste"},
    {Strategy::sessionHotkeyNewDocument, "cg_session_hotkey_new_document"},
    {Strategy::pasteboardText, "nspasteboard_text"},
    {Strategy::pasteboardImageFile, "nspasteboard_image_file"},
    {Strategy::activateOrLaunch, "activate_or_launch"},
    {Strategy::activateExistingWindow, "activate_existing_window"},
    {Strategy::axMenuNewWindow, "ax_menu_new_window"},
    {Strategy::activateUnhideNoWindow, "activate_unhide_no_window"},
    {Strategy::nativeHarness, "native_appkit_harness"},
}};

constexpr std::string_view strategyName(Strategy strategy) {
    for (const auto& [known, name] : strategyNames) {
        if (known == strategy) return name;
    }
    return {};
}

}  // namespace velmo
