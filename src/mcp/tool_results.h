#pragma once

// CallToolResult values: a text rendering beside structured content, an
// image, or a failure the model can read and act on (never a protocol error).

#include <string>

#include "protocol/envelope.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

JSONValue textResult(std::string text, JSONValue structured = JSONValue());
JSONValue errorResult(const IPCError& error);
JSONValue imageResult(const std::string& pngBase64, std::string caption, JSONValue structured);

// Codes of failures found by the server itself, before the service is asked.
namespace tool_code {
inline constexpr std::string_view invalidArguments = "invalid_arguments";
inline constexpr std::string_view unknownReference = "unknown_reference";
inline constexpr std::string_view captureFailed = "capture_failed";
inline constexpr std::string_view internalFailure = "internal_failure";
}  // namespace tool_code

IPCError toolError(std::string_view code, std::string message);

}  // namespace velmo::mcp
