#pragma once

#include <array>
#include <string_view>

#include "platform/harness_window.h"

// The texts of the service's own test window: the clients find the window by
// its title and its controls by their labels, and read the status texts
// back, so the texts are part of the protocol and are used exactly as they stand.
namespace velmo::gui_harness_text {

inline constexpr std::string_view windowTitle = "Velmo Computer Use Harness";
inline constexpr std::string_view heading = "Velmo Computer Use GUI harness";

inline constexpr std::string_view pressButtonLabel = "Press harness button";
inline constexpr std::string_view openModalLabel = "Open harness modal";
inline constexpr std::string_view confirmModalLabel = "Confirm modal";
inline constexpr std::string_view chooseBlueLabel = "Choose Blue";
inline constexpr std::string_view webCounterLabel = "WebView counter";
inline constexpr std::string_view textInputLabel = "Harness Text Input";
inline constexpr std::string_view textInputPlaceholder = "Type here";
inline constexpr std::string_view textStatus = "text=empty";
inline constexpr std::string_view webPanelLabel = "WebView-like panel";

inline constexpr std::string_view buttonCountPrefix = "button count ";
inline constexpr std::string_view modalClosed = "modal=closed";
inline constexpr std::string_view modalOpen = "Harness modal is open; modal=open";
inline constexpr std::string_view modalConfirmed = "modal=confirmed";
inline constexpr std::string_view colorNone = "color=none";
inline constexpr std::string_view colorBlue = "color=blue";
inline constexpr std::string_view webCounterPrefix = "web counter ";

inline constexpr std::string_view buttonRow = "button";
inline constexpr std::string_view textInputRow = "text input";
inline constexpr std::string_view modalRow = "modal";
inline constexpr std::string_view colorPanelRow = "color panel";
inline constexpr std::string_view scrollAreaRow = "scroll area";
inline constexpr std::string_view webViewRow = "webview-like";

inline constexpr std::string_view scrollRowPrefix = "Harness scroll row ";
inline constexpr int scrollRowCount = 18;

struct ControlLabel {
    std::string_view label;
    HarnessControl control;
};

// In the order in which a label is tested against them: the first contained one wins.
inline constexpr std::array<ControlLabel, 5> controlLabels{{
    {pressButtonLabel, HarnessControl::pressHarnessButton},
    {openModalLabel, HarnessControl::openHarnessModal},
    {confirmModalLabel, HarnessControl::confirmHarnessModal},
    {chooseBlueLabel, HarnessControl::chooseBlue},
    {webCounterLabel, HarnessControl::pressWebCounter},
}};

}  // namespace velmo::gui_harness_text
