#pragma once

// Every operation of the service, once: its kind and the records of its
// request and its result. The service's dispatch binds an executor to each
// entry, the MCP server sends requests through them, and the documentation's
// test reads the list; the kinds' strings are in protocol/operation_kinds.h.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "protocol/operation_kinds.h"
#include "protocol/operations/activate_app.h"
#include "protocol/operations/click_coordinate.h"
#include "protocol/operations/click_element.h"
#include "protocol/operations/diagnostics_ping.h"
#include "protocol/operations/drag_coordinate.h"
#include "protocol/operations/input_text.h"
#include "protocol/operations/list_apps.h"
#include "protocol/operations/observe_app_state.h"
#include "protocol/operations/observe_desktop_context_summary.h"
#include "protocol/operations/press_key.h"
#include "protocol/operations/recognize_text_png.h"
#include "protocol/operations/request_automation_access.h"
#include "protocol/operations/scroll_element.h"
#include "protocol/operations/send_hotkey.h"
#include "protocol/operations/set_element_value.h"
#include "protocol/operations/write_clipboard_image.h"
#include "protocol/operations/write_clipboard_text.h"
#include "protocol/record_codec.h"

namespace velmo {

// The request of an operation that takes no payload; one sent is ignored.
struct NoPayload {};

template <>
struct RecordFields<NoPayload> {
    static constexpr auto fields = std::tuple{};
};

template <class Request, class Result>
struct Operation {
    using RequestRecord = Request;
    using ResultRecord = Result;
    static constexpr bool takesPayload = !std::is_same_v<Request, NoPayload>;

    std::string_view kind;
};

namespace operation {

inline constexpr Operation<NoPayload, DiagnosticsPingResult> diagnosticsPing{kind::diagnosticsPing};
inline constexpr Operation<NoPayload, AutomationAccessResult> requestAutomationAccess{kind::requestAutomationAccess};
inline constexpr Operation<ClickRequestPayload, ClickResult> clickCoordinate{kind::clickCoordinate};
inline constexpr Operation<DragRequestPayload, DragResult> dragCoordinate{kind::dragCoordinate};
inline constexpr Operation<TextInputRequestPayload, TextInputResult> inputText{kind::inputText};
inline constexpr Operation<HotkeyRequestPayload, HotkeyResult> sendHotkey{kind::sendHotkey};
inline constexpr Operation<KeyPressRequestPayload, KeyPressResult> pressKey{kind::pressKey};
inline constexpr Operation<ClipboardImageRequestPayload, ClipboardImageResult> writeClipboardImage{kind::writeClipboardImage};
inline constexpr Operation<ClipboardTextRequestPayload, ClipboardTextResult> writeClipboardText{kind::writeClipboardText};
inline constexpr Operation<AppStateRequestPayload, AppStateResult> observeAppState{kind::observeAppState};
inline constexpr Operation<TextRecognitionPayload, TextRecognitionResult> recognizeTextPng{kind::recognizeTextPng};
inline constexpr Operation<NoPayload, DesktopContextSummaryResult> observeDesktopContextSummary{kind::observeDesktopContextSummary};
inline constexpr Operation<NoPayload, AppsListResult> listApps{kind::listApps};
inline constexpr Operation<AppTargetPayload, AppActionResult> activateApp{kind::activateApp};
inline constexpr Operation<AppTargetPayload, AppActionResult> recoverAppWindow{kind::recoverAppWindow};
inline constexpr Operation<NoPayload, AppActionResult> openGuiHarness{kind::openGuiHarness};
inline constexpr Operation<ElementClickPayload, ElementActionResult> clickElement{kind::clickElement};
inline constexpr Operation<ElementClickPayload, ElementActionResult> selectElement{kind::selectElement};
inline constexpr Operation<ElementSetValuePayload, ElementActionResult> setElementValue{kind::setElementValue};
inline constexpr Operation<ElementScrollPayload, ElementActionResult> scrollElement{kind::scrollElement};

// The list the others are checked against, in the order of the dispatch.
inline constexpr std::tuple all{
    diagnosticsPing, requestAutomationAccess, clickCoordinate, dragCoordinate, inputText,
    sendHotkey, pressKey, writeClipboardImage, writeClipboardText, observeAppState,
    recognizeTextPng, observeDesktopContextSummary, listApps, activateApp, recoverAppWindow,
    openGuiHarness, clickElement, selectElement, setElementValue, scrollElement,
};

}  // namespace operation

// What the list says of each operation without its record types.
struct OperationFacts {
    std::string_view kind;
    bool takesPayload;
};

inline constexpr auto operationFacts = std::apply(
    [](const auto&... each) { return std::array<OperationFacts, sizeof...(each)>{OperationFacts{each.kind, each.takesPayload}...}; }, operation::all);

namespace operation_detail {

constexpr bool kindsDistinct() {
    for (std::size_t first = 0; first < operationFacts.size(); ++first) {
        for (std::size_t second = first + 1; second < operationFacts.size(); ++second) {
            if (operationFacts[first].kind == operationFacts[second].kind) return false;
        }
    }
    return true;
}

}  // namespace operation_detail

static_assert(operation_detail::kindsDistinct(), "an operation stands twice in the list");

}  // namespace velmo
