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
    pidKeyPress,
    pasteboardText,
    pasteboardImageFile,
    activateOrLaunch,
    activateExistingWindow,
    axMenuNewWindow,
    activateUnhideNoWindow,
    nativeHarness,
    axAlreadySelected,
    nativeHarnessClick,
    elementMouseClick,
    eventInsideBoundary,
    axFocusCoveredTextField,
    nativeHarnessSetValue,
    axValueAlreadySet,
    axSetValue,
    axSetNumericValue,
    elementFocusKeyboardSetValue,
    axScroll,
};

inline constexpr std::array<std::pair<Strategy, std::string_view>, 35> strategyNames{{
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
    {Strategy::pidKeyPress, "cg_pid_key_press"},
    {Strategy::pasteboardText, "nspasteboard_text"},
    {Strategy::pasteboardImageFile, "nspasteboard_image_file"},
    {Strategy::activateOrLaunch, "activate_or_launch"},
    {Strategy::activateExistingWindow, "activate_existing_window"},
    {Strategy::axMenuNewWindow, "ax_menu_new_window"},
    {Strategy::activateUnhideNoWindow, "activate_unhide_no_window"},
    {Strategy::nativeHarness, "native_appkit_harness"},
    {Strategy::axAlreadySelected, "ax_already_selected"},
    {Strategy::nativeHarnessClick, "native_harness_click"},
    {Strategy::elementMouseClick, "element_mouse_click"},
    {Strategy::eventInsideBoundary, "cg_event_inside_boundary"},
    {Strategy::axFocusCoveredTextField, "ax_focus_covered_text_field"},
    {Strategy::nativeHarnessSetValue, "native_harness_set_value"},
    {Strategy::axValueAlreadySet, "ax_value_already_set"},
    {Strategy::axSetValue, "ax_set_value"},
    {Strategy::axSetNumericValue, "ax_set_numeric_value"},
    {Strategy::elementFocusKeyboardSetValue, "element_focus_keyboard_set_value"},
    {Strategy::axScroll, "ax_scroll"},
}};

// Searches by value and not by index, so row order does not matter: coordinateDrag matches at the
// third row. The returned view points at a string literal and stays valid for the whole run.
constexpr std::string_view strategyName(Strategy strategy) {
    for (const auto& [known, name] : strategyNames) {
        if (known == strategy) return name;
    }
    // Reached only for a value without a row; the empty view is the sign of that, as no listed
    // name is empty.
    return {};
}

}  // namespace velmo
