#include "mcp/json_rpc.h"

#include "protocol/json_text.h"

namespace velmo::mcp {

namespace {

// An id is a string or a number; null is accepted only to answer errors.
bool isValidId(const JSONValue& id) { return id.is_string() || id.is_number(); }

}  // namespace

std::variant<JSONValue, RpcFailure> parseLine(std::string_view line) {
    try {
        return readJSON(line);
    } catch (const JSONReadError&) {
        return RpcFailure{rpc_code::parseError, "Parse error", nullptr};
    }
}

std::variant<RpcRequest, RpcFailure, RpcIgnored> readMessage(const JSONValue& message) {
    if (!message.is_object()) return RpcFailure{rpc_code::invalidRequest, "Invalid Request", nullptr};
    // A client's response to a request of ours: there is nothing to answer.
    if (!message.contains("method") && (message.contains("result") || message.contains("error"))) return RpcIgnored{};
    bool hasId = message.contains("id");
    JSONValue id = hasId ? message["id"] : JSONValue();
    bool wellFormed = message.value("jsonrpc", JSONValue()) == "2.0" && message.contains("method") && message["method"].is_string() &&
                      (!hasId || isValidId(id));
    JSONValue params = message.contains("params") ? message["params"] : JSONValue();
    bool paramsFit = params.is_null() || params.is_object();
    // Anything naming a method without an id is a notification and is never
    // answered, even when malformed; without a method it is an invalid request.
    if (!hasId && message.contains("method") && message["method"].is_string()) {
        if (!wellFormed || !paramsFit) return RpcIgnored{};
        return RpcRequest{id, true, message["method"].get<std::string>(), params};
    }
    JSONValue answerId = isValidId(id) ? id : JSONValue();
    if (!wellFormed) return RpcFailure{rpc_code::invalidRequest, "Invalid Request", answerId};
    if (!paramsFit) return RpcFailure{rpc_code::invalidParams, "Invalid params: params must be an object", answerId};
    return RpcRequest{id, false, message["method"].get<std::string>(), params};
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
