#include "mcp/mcp_session.h"

#include <algorithm>

#include "mcp/json_rpc.h"

namespace velmo::mcp {

McpSession::McpSession(ToolCatalog& catalog, std::string serverName, std::string serverVersion)
    : catalog_(catalog), serverName_(std::move(serverName)), serverVersion_(std::move(serverVersion)) {}

JSONValue McpSession::initialize(const JSONValue& params) {
    // The client's revision when this server speaks it, else the newest;
    // the client then decides whether it can go on.
    std::string requested;
    if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string()) requested = params["protocolVersion"].get<std::string>();
    bool known = std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), requested) != supportedProtocolVersions.end();
    version_ = known ? requested : supportedProtocolVersions.front();
    return {{"protocolVersion", *version_},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", serverName_}, {"version", serverVersion_}}}};
}

std::optional<std::string> McpSession::handleLine(std::string_view line) {
    auto parsed = parseLine(line);
    if (const auto* failure = std::get_if<RpcFailure>(&parsed)) return errorLine(failure->id, failure->code, failure->message);
    const JSONValue& message = std::get<JSONValue>(parsed);
    if (message.is_array() && acceptsBatches()) return batchAnswer(message);
    return answer(message);
}

bool McpSession::acceptsBatches() const { return version_ == supportedProtocolVersions.back(); }

std::optional<std::string> McpSession::batchAnswer(const JSONValue& batch) {
    if (batch.empty()) return errorLine(nullptr, rpc_code::invalidRequest, "Invalid Request");
    std::string answers;
    for (const auto& message : batch) {
        auto reply = answer(message);
        if (!reply) continue;
        answers += answers.empty() ? "[" : ",";
        answers += *reply;
    }
    if (answers.empty()) return std::nullopt;
    return answers + "]";
}

std::optional<std::string> McpSession::answer(const JSONValue& message) {
    auto read = readMessage(message);
    if (std::holds_alternative<RpcIgnored>(read)) return std::nullopt;
    if (const auto* failure = std::get_if<RpcFailure>(&read)) return errorLine(failure->id, failure->code, failure->message);
    const auto& request = std::get<RpcRequest>(read);
    try {
        return dispatch(request);
    } catch (const std::exception& error) {
        // Whatever a message holds, it must fail alone and never end the server.
        if (request.notification) return std::nullopt;
        return errorLine(request.id, rpc_code::internalError, std::string("Internal error: ") + error.what());
    }
}

std::optional<std::string> McpSession::dispatch(const RpcRequest& request) {
    // Notifications (initialized, cancelled and any other) are taken without an answer.
    if (request.notification) return std::nullopt;
    if (request.method == "initialize") return resultLine(request.id, initialize(request.params));
    if (request.method == "ping") return resultLine(request.id, JSONValue::object());
    if (request.method == "tools/list") return resultLine(request.id, {{"tools", catalog_.tools()}});
    if (request.method == "tools/call") {
        const JSONValue& params = request.params;
        if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
            return errorLine(request.id, rpc_code::invalidParams, "Invalid params: tools/call needs a tool name");
        }
        std::string name = params["name"].get<std::string>();
        if (!catalog_.knows(name)) return errorLine(request.id, rpc_code::invalidParams, "Unknown tool: " + name);
        JSONValue arguments = params.contains("arguments") ? params["arguments"] : JSONValue::object();
        if (arguments.is_null()) arguments = JSONValue::object();
        if (!arguments.is_object()) return errorLine(request.id, rpc_code::invalidParams, "Invalid params: arguments must be an object");
        return resultLine(request.id, catalog_.call(name, arguments));
    }
    return errorLine(request.id, rpc_code::methodNotFound, "Method not found: " + request.method);
}

}  // namespace velmo::mcp
