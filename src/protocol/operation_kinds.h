#pragma once

#include <string_view>

namespace velmo::kind {

inline constexpr std::string_view diagnosticsPing = "diagnostics.ping";
inline constexpr std::string_view requestAutomationAccess = "request_automation_access";
inline constexpr std::string_view clickCoordinate = "click_coordinate";
inline constexpr std::string_view dragCoordinate = "drag_coordinate";
inline constexpr std::string_view inputText = "input_text";
inline constexpr std::string_view sendHotkey = "send_hotkey";
inline constexpr std::string_view pressKey = "press_key";
inline constexpr std::string_view writeClipboardImage = "write_clipboard_image";
inline constexpr std::string_view writeClipboardText = "write_clipboard_text";
inline constexpr std::string_view observeAppState = "observe_app_state";
inline constexpr std::string_view recognizeTextPng = "recognize_text_png";
inline constexpr std::string_view observeDesktopContextSummary = "observe_desktop_context_summary";
inline constexpr std::string_view listApps = "list_apps";
inline constexpr std::string_view activateApp = "activate_app";
inline constexpr std::string_view recoverAppWindow = "recover_app_window";
inline constexpr std::string_view openGuiHarness = "open_gui_harness";
inline constexpr std::string_view clickElement = "click_element";
inline constexpr std::string_view selectElement = "select_element";
inline constexpr std::string_view setElementValue = "set_element_value";
inline constexpr std::string_view scrollElement = "scroll_element";

}  // namespace velmo::kind
