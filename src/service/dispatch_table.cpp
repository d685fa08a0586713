#include "service/dispatch_table.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <type_traits>

#include "actions/app_activation.h"
#include "actions/app_inventory.h"
#include "actions/element_action_executor.h"
#include "actions/open_gui_harness.h"
#include "input/click_executor.h"
#include "input/key_press_executor.h"
#include "input/text_executor.h"
#include "observation/app_state_observation.h"
#include "observation/desktop_context_summary.h"
#include "ocr/text_recognition_executor.h"
#include "service/automation_probe.h"
#include "service/diagnostics_executor.h"
#include "service/unreachable_display.h"
#include "service/unserved_desktop.h"
#include "protocol/json_text.h"
#include "protocol/operations/operation_table.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

// A handler answers its operation's own outcomes (a missing payload, a
// payload that does not decode, a result that does not encode) and lets
// anything else it meets be thrown on, to answered().
using RowHandler = std::string (*)(const IPCRequest&);

// What an error that is not the service's own becomes.
enum class ForeignErrorCode { internalError, automationRequestFailed };

struct OperationRow {
    std::string_view kind;
    RowHandler handler;
    bool takesPayload = false;
    bool built = true;
    ForeignErrorCode foreign = ForeignErrorCode::internalError;
};

constexpr std::string_view undescribedError = "An error without a description ended the operation.";

IPCError ipcError(std::string_view code, std::string message, bool recoverable) {
    return {std::string(code), std::move(message), recoverable};
}

std::string errorBytes(const IPCRequest& request, IPCError error) {
    return encodeErrorResponse(request.kind, request.requestId, std::move(error));
}

std::string successBytes(const IPCRequest& request, JSONValue result, std::optional<IPCDiagnostics> diagnostics = std::nullopt) {
    IPCResponse response;
    response.kind = request.kind;
    response.requestId = request.requestId;
    response.ok = true;
    response.result = std::move(result);
    response.diagnostics = std::move(diagnostics);
    try {
        return encodeResponse(response);
    } catch (const std::exception& error) {
        return errorBytes(request, ipcError(dispatch_code::encodeFailed, std::string("Failed to encode response: ") + error.what(), false));
    }
}

IPCError foreignError(ForeignErrorCode foreign, std::string message) {
    if (foreign == ForeignErrorCode::automationRequestFailed) return ipcError(dispatch_code::automationRequestFailed, std::move(message), true);
    return ipcError(dispatch_code::internalError, std::move(message), false);
}

// The one place where what an operation throws becomes its answer: the
// service's own errors keep their code and message (but for a refusal for
// want of accessibility in a service whose display is gone, which says so);
// anything else (a failed
// directory walk, exhausted memory, a throw of no exception class) is an
// internal error, or for the Automation probe a failed request the caller
// may retry. Nothing thrown leaves for the connection's thread, where it
// would end the process and every client's session with it.
std::string answered(const IPCRequest& request, const OperationRow& row) {
    try {
        return row.handler(request);
    } catch (const VelmoComputerUseError& thrown) {
        VelmoComputerUseError error = inLightOfTheDesktop(inLightOfTheDisplay(thrown));
        return errorBytes(request, ipcError(error.code(), error.humanMessage(), error.recoverable()));
    } catch (const std::exception& error) {
        return errorBytes(request, foreignError(row.foreign, error.what()));
    } catch (...) {
        return errorBytes(request, foreignError(row.foreign, std::string(undescribedError)));
    }
}

template <class Payload, auto Executor>
std::string runDecodable(const IPCRequest& request) {
    if (!request.payload) {
        return errorBytes(request, ipcError(dispatch_code::missingPayload, "IPC request " + request.kind + " requires a payload.", false));
    }
    // Payload numbers are doubles already (the reader treats every number as
    // one), and a parsed value always writes back, so the record is read
    // from the value directly instead of from its re-encoded text.
    Payload payload;
    try {
        payload = decodeRecord<Payload>(*request.payload);
    } catch (const RecordDecodeError& error) {
        return errorBytes(request, ipcError(dispatch_code::decodeFailed, "Failed to decode payload for " + request.kind + ": " + error.what(), false));
    }
    return successBytes(request, encodeRecord(Executor(payload)));
}

template <auto Executor>
std::string runDirect(const IPCRequest& request) {
    return successBytes(request, encodeRecord(Executor()));
}

template <auto Executor>
std::string runList(const IPCRequest& request) {
    auto result = Executor();
    JSONValue value;
    try {
        value = encodeRecord(result);
    } catch (const std::exception& error) {
        return errorBytes(request, ipcError(dispatch_code::encodeFailed, std::string("Failed to encode app inventory: ") + error.what(), false));
    }
    return successBytes(request, std::move(value));
}

std::string runPing(const IPCRequest& request) {
    DiagnosticsReading reading = DiagnosticsExecutor::ping();
    return successBytes(request, encodeRecord(reading.result), reading.diagnostics);
}

// A row of an operation of the protocol's list, answered by a handler of its own.
template <class Request, class Result>
constexpr OperationRow rowWith(Operation<Request, Result> operation, RowHandler handler, ForeignErrorCode foreign = ForeignErrorCode::internalError) {
    return {operation.kind, handler, Operation<Request, Result>::takesPayload, true, foreign};
}

// A row whose executor takes the operation's request record (none for an
// operation without payload) and returns its result record: a row bound to
// the wrong executor does not compile.
template <auto Executor, class Request, class Result>
constexpr OperationRow rowOf(Operation<Request, Result> operation, ForeignErrorCode foreign = ForeignErrorCode::internalError) {
    if constexpr (Operation<Request, Result>::takesPayload) {
        static_assert(std::is_same_v<std::invoke_result_t<decltype(Executor), const Request&>, Result>);
        return rowWith(operation, &runDecodable<Request, Executor>, foreign);
    } else {
        static_assert(std::is_same_v<std::invoke_result_t<decltype(Executor)>, Result>);
        return rowWith(operation, &runDirect<Executor>, foreign);
    }
}

static_assert(std::is_same_v<decltype(DiagnosticsReading::result), decltype(operation::diagnosticsPing)::ResultRecord>);
static_assert(std::is_same_v<decltype(AppInventory::listApps()), decltype(operation::listApps)::ResultRecord>);

const std::array operationTable{
    rowWith(operation::diagnosticsPing, &runPing),
    rowOf<&AutomationProbe::requestSystemEventsAccess>(operation::requestAutomationAccess, ForeignErrorCode::automationRequestFailed),
    rowOf<&ClickExecutor::performClick>(operation::clickCoordinate),
    rowOf<&ClickExecutor::performDrag>(operation::dragCoordinate),
    rowOf<&TextExecutor::performInput>(operation::inputText),
    rowOf<&TextExecutor::performHotkey>(operation::sendHotkey),
    rowOf<&KeyPressExecutor::pressKey>(operation::pressKey),
    rowOf<&TextExecutor::writeClipboardImage>(operation::writeClipboardImage),
    rowOf<&TextExecutor::writeClipboardText>(operation::writeClipboardText),
    rowOf<&AppStateExecutor::observeAppState>(operation::observeAppState),
    rowOf<&TextRecognitionExecutor::recognizeText>(operation::recognizeTextPng),
    rowOf<&AppStateExecutor::observeDesktopContextSummary>(operation::observeDesktopContextSummary),
    rowWith(operation::listApps, &runList<&AppInventory::listApps>),
    rowOf<&AppActivation::activateApp>(operation::activateApp),
    rowOf<&AppActivation::recoverWindow>(operation::recoverAppWindow),
    rowOf<&AppStateExecutor::openGuiHarness>(operation::openGuiHarness),
    rowOf<&ElementActionExecutor::clickElement>(operation::clickElement),
    rowOf<&ElementActionExecutor::selectElement>(operation::selectElement),
    rowOf<&ElementActionExecutor::setElementValue>(operation::setElementValue),
    rowOf<&ElementActionExecutor::scrollElement>(operation::scrollElement),
};

static_assert(operationTable.size() == operationFacts.size(), "every operation of the protocol's list has its row");

}  // namespace

std::string DispatchTable::dispatch(const IPCRequest& request) {
    auto row = std::find_if(operationTable.begin(), operationTable.end(), [&](const OperationRow& candidate) { return candidate.kind == request.kind; });
    if (row == operationTable.end()) {
        return errorBytes(request, ipcError(dispatch_code::unknownKind, "Unknown IPC kind: " + request.kind, false));
    }
    return answered(request, *row);
}

std::vector<std::string_view> DispatchTable::kinds() {
    std::vector<std::string_view> names;
    for (const auto& row : operationTable) names.push_back(row.kind);
    return names;
}

std::vector<DispatchTable::Row> DispatchTable::rows() {
    std::vector<Row> facts;
    for (const auto& row : operationTable) facts.push_back({row.kind, row.takesPayload, row.built});
    return facts;
}

std::string handleFramePayload(std::string_view payload) {
    IPCRequest request;
    try {
        request = decodeRequest(payload);
    } catch (const EnvelopeDecodeError& error) {
        return decodeFailureResponse(error.what());
    }
    return DispatchTable::dispatch(request);
}

}  // namespace velmo
