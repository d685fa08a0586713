#include "mcp/mcp_session.h"

#include <algorithm>

#include "mcp/json_rpc.h"

namespace velmo::mcp {

McpSession::McpSession(ToolCatalog& catalog, std::string serverName, std::string serverVersion)
    : catalog_(catalog), serverName_(std::move(serverName)), serverVersion_(std::move(serverVersion)) {}

JSONValue McpSession::initialize(const JSONValue& params) {
    // The client's revision when this server speaks it, else the newest;
    // the client then decides whether it can go on.
    std::string requested = params.is_object() ? params.value("protocolVersion", "") : "";
    bool known = std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), requested) != supportedProtocolVersions.end();
    version_ = known ? requested : supportedProtocolVersions.front();
    return {{"protocolVersion", *version_},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", serverName_}, {"version", serverVersion_}}}};
}

std::optional<std::string> McpSession::handleLine(std::string_view line) {
    auto message = readMessage(line);
    if (std::holds_alternative<RpcIgnored>(message)) return std::nullopt;
    if (const auto* failure = std::get_if<RpcFailure>(&message)) return errorLine(failure->id, failure->code, failure->message);
    const auto& request = std::get<RpcRequest>(message);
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
