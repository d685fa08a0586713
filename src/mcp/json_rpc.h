#pragma once

// JSON-RPC 2.0 as the MCP stdio transport speaks it: one message per line.
// A malformed line is answered with the standard error codes and never ends
// the server.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/json_value.h"

namespace velmo::mcp {

namespace rpc_code {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
// The first of the codes JSON-RPC leaves to the server.
inline constexpr int serverBusy = -32000;
}  // namespace rpc_code

struct RpcRequest {
    JSONValue id;  // absent (null) for a notification
    bool notification = false;
    std::string method;
    JSONValue params;  // an object, or null when absent
};

// What could not be read, with the id to answer under when one was readable.
struct RpcFailure {
    int code = rpc_code::invalidRequest;
    std::string message;
    JSONValue id;
};

// A response to a client's own message (a result or an error) is neither:
// it is read as nothing to answer.
struct RpcIgnored {};

// A line's JSON value, or the parse error to answer it with.
std::variant<JSONValue, RpcFailure> parseLine(std::string_view line);

// One message of a line (a line holds one, or a batch of them). A
// notification is never answered, not even when it is malformed.
std::variant<RpcRequest, RpcFailure, RpcIgnored> readMessage(const JSONValue& message);

// One line each, without the newline.
std::string resultLine(const JSONValue& id, const JSONValue& result);
std::string errorLine(const JSONValue& id, int code, std::string_view message);

}  // namespace velmo::mcp
