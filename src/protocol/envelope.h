/*
 * Defines the request and response envelopes and the tables that tie their members to JSON names.
 * A request's kind and requestId sit beside a payload kept as raw JSON, so the envelope can be
 * decoded without knowing what the payload holds. A response carries the same two fields back with
 * either a result or an error.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/json_value.h"
#include "protocol/record_codec.h"

namespace velmo {

// Every IPCResponse starts with this version unless its creator changes it.
inline constexpr std::int64_t responseSchemaVersion = 1;
inline constexpr std::string_view unknownEnvelopeValue = "unknown";

struct IPCRequestTrace {
    std::optional<std::int32_t> callerPid;
    std::optional<std::string> velmoVersion;
};

struct IPCRequest {
    std::optional<std::int64_t> schemaVersion;
    std::string kind;
    std::string requestId;
    std::optional<IPCRequestTrace> trace;
    // Empty when the request had no payload or a null one; otherwise the JSON value moved out of
    // the parsed document.
    std::optional<JSONValue> payload;
};

struct IPCError {
    std::string code;
    std::string message;
    bool recoverable = false;
};

struct IPCDiagnostics {
    std::string serviceVersion;
    std::string axTrust;
    std::optional<std::string> screenRecordingTrust;
    double uptimeSec = 0;
    std::optional<std::vector<std::string>> logs;
};

// The struct does not tie ok to result or error; whoever fills it must keep them consistent.
struct IPCResponse {
    std::int64_t schemaVersion = responseSchemaVersion;
    std::string kind;
    std::string requestId;
    // Starts false, so a response counts as a failure until its creator says otherwise.
    bool ok = false;
    std::optional<JSONValue> result;
    std::optional<IPCError> error;
    std::optional<IPCDiagnostics> diagnostics;
};

// These names are the protocol's, so renaming a string changes the wire format while renaming a
// member does not. A specialisation must be declared before the first use that would instantiate
// the general template, which is why nested records come before the records that hold them.
template <>
struct RecordFields<IPCRequestTrace> {
    static constexpr auto fields = std::tuple{
        field("callerPid", &IPCRequestTrace::callerPid),
        field("velmoVersion", &IPCRequestTrace::velmoVersion),
    };
};

template <>
struct RecordFields<IPCRequest> {
    static constexpr auto fields = std::tuple{
        field("schemaVersion", &IPCRequest::schemaVersion),
        field("kind", &IPCRequest::kind),
        field("requestId", &IPCRequest::requestId),
        field("trace", &IPCRequest::trace),
        field("payload", &IPCRequest::payload),
    };
};

template <>
struct RecordFields<IPCError> {
    static constexpr auto fields = std::tuple{
        field("code", &IPCError::code),
        field("message", &IPCError::message),
        field("recoverable", &IPCError::recoverable),
    };
};

template <>
struct RecordFields<IPCDiagnostics> {
    static constexpr auto fields = std::tuple{
        field("serviceVersion", &IPCDiagnostics::serviceVersion),
        field("axTrust", &IPCDiagnostics::axTrust),
        field("screenRecordingTrust", &IPCDiagnostics::screenRecordingTrust),
        field("uptimeSec", &IPCDiagnostics::uptimeSec),
        field("logs", &IPCDiagnostics::logs),
    };
};

// A new member of IPCResponse needs its own entry here to be part of the encoded record.
template <>
struct RecordFields<IPCResponse> {
    static constexpr auto fields = std::tuple{
        field("schemaVersion", &IPCResponse::schemaVersion),
        field("kind", &IPCResponse::kind),
        field("requestId", &IPCResponse::requestId),
        field("ok", &IPCResponse::ok),
        field("result", &IPCResponse::result),
        field("error", &IPCResponse::error),
        field("diagnostics", &IPCResponse::diagnostics),
    };
};

// The description is kept in what(), as with any runtime_error.
struct EnvelopeDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads one request envelope; throws EnvelopeDecodeError with the reader's
// description of what was wrong.
IPCRequest decodeRequest(std::string_view payload);

// Encodes a response; throws RecordEncodeError when a value cannot be written.
std::string encodeResponse(const IPCResponse& response);

// Fills in the version, kind, request id and error with ok false; result and diagnostics stay
// empty.
IPCResponse errorResponse(std::string kind, std::string requestId, IPCError error);

// The bytes of the error response, or empty bytes when even that cannot be
// encoded (the listener then sends a frame of length zero).
std::string encodeErrorResponse(std::string kind, std::string requestId, IPCError error);

// The answer to a payload that is not a request envelope.
std::string decodeFailureResponse(std::string_view readerDescription);

}  // namespace velmo
