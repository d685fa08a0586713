#include "mcp/json_rpc.h"

#include "protocol/json_text.h"

namespace velmo::mcp {

namespace {

// An id is a string or a number; null is accepted only to answer errors.
bool isValidId(const JSONValue& id) { return id.is_string() || id.is_number(); }

}  // namespace

std::variant<RpcRequest, RpcFailure, RpcIgnored> readMessage(std::string_view line) {
    JSONValue message;
    try {
        message = readJSON(line);
    } catch (const JSONReadError&) {
        return RpcFailure{rpc_code::parseError, "Parse error", nullptr};
    }
    if (!message.is_object()) return RpcFailure{rpc_code::invalidRequest, "Invalid Request", nullptr};
    JSONValue id = message.contains("id") ? message["id"] : JSONValue();
    JSONValue answerId = isValidId(id) ? id : JSONValue();
    if (message.value("jsonrpc", JSONValue()) != "2.0") return RpcFailure{rpc_code::invalidRequest, "Invalid Request", answerId};
    if (!message.contains("method")) {
        if (message.contains("result") || message.contains("error")) return RpcIgnored{};
        return RpcFailure{rpc_code::invalidRequest, "Invalid Request", answerId};
    }
    if (!message["method"].is_string()) return RpcFailure{rpc_code::invalidRequest, "Invalid Request", answerId};
    if (message.contains("id") && !isValidId(id)) return RpcFailure{rpc_code::invalidRequest, "Invalid Request", nullptr};
    JSONValue params = message.contains("params") ? message["params"] : JSONValue();
    if (!params.is_null() && !params.is_object()) return RpcFailure{rpc_code::invalidParams, "Invalid params: params must be an object", answerId};
    return RpcRequest{id, !message.contains("id"), message["method"].get<std::string>(), params};
}

// Written around the result rather than wrapping it, which would copy a whole
// observation once more.
std::string resultLine(const JSONValue& id, const JSONValue& result) {
    return R"({"jsonrpc":"2.0","id":)" + writeJSON(id) + R"(,"result":)" + writeJSON(result) + "}";
}

std::string errorLine(const JSONValue& id, int code, std::string_view message) {
    return writeJSON(JSONValue{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::string(message)}}}});
}

}  // namespace velmo::mcp
