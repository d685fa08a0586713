/*
 * Turns one line of JSON-RPC into at most one line of reply. A line is parsed, split if it is a
 * batch, and each message is classified, registered with the in-flight requests and dispatched
 * through a table of methods; tool calls go on to the catalog. The agreed revision, version_, is
 * the shared state: it is empty until initialize succeeds, and it decides which methods are open
 * and whether batches are taken.
 */
#include "mcp/mcp_session.h"

#include <algorithm>
#include <map>

#include "mcp/json_rpc.h"

namespace velmo::mcp {

namespace {

// What a client may ask before initialize has been answered.
bool allowedBeforeInitialize(const std::string& method) { return method == "initialize" || method == "ping"; }

}  // namespace

// The catalog and inFlight are kept by reference and pointer, so both must outlive the session.
McpSession::McpSession(ToolCatalog& catalog, std::string serverName, std::string serverVersion, InFlightRequests* inFlight)
    : catalog_(catalog), serverName_(std::move(serverName)), serverVersion_(std::move(serverVersion)), inFlight_(inFlight) {}

JSONValue McpSession::initialize(const JSONValue& params) {
    // The client's revision when this server speaks it, else the newest;
    // the client then decides whether it can go on.
    std::string requested;
    // A missing or non-string version leaves requested empty, which matches no entry and so
    // selects the newest revision.
    if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string()) requested = params["protocolVersion"].get<std::string>();
    bool known = std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), requested) != supportedProtocolVersions.end();
    // Setting version_ is what opens the other methods and makes a second initialize fail.
    version_ = known ? requested : supportedProtocolVersions.front();
    return {{"protocolVersion", *version_},
            {"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"serverInfo", {{"name", serverName_}, {"version", serverVersion_}}}};
}

std::optional<std::string> McpSession::handleLine(std::string_view line) {
    auto parsed = parseLine(line);
    if (const auto* failure = std::get_if<RpcFailure>(&parsed)) return errorLine(failure->id, failure->code, failure->message);
    return handleMessage(std::get<JSONValue>(parsed));
}

std::optional<std::string> McpSession::handleMessage(const JSONValue& message) {
    // An array that is not accepted as a batch goes to answer() whole and comes back as a single
    // Invalid Request, since it is not an object.
    if (message.is_array() && acceptsBatches()) return batchAnswer(message);
    return answer(message);
}

// Before initialize version_ is empty and equals no string, so initialize itself can't arrive
// inside a batch.
bool McpSession::acceptsBatches() const { return version_ == supportedProtocolVersions.back(); }

std::optional<std::string> McpSession::batchAnswer(const JSONValue& batch) {
    if (batch.empty()) return errorLine(nullptr, rpc_code::invalidRequest, "Invalid Request");
    std::string answers;
    for (const auto& message : batch) {
        auto reply = answer(message);
        if (!reply) continue;
        // The array is joined from finished reply lines: two replies A and B become [A,B].
        // Messages without a reply leave no gap or stray comma.
        answers += answers.empty() ? "[" : ",";
        answers += *reply;
    }
    // A batch made up of notifications, or of requests that were all cancelled, writes no line
    // rather than an empty array.
    if (answers.empty()) return std::nullopt;
    return answers + "]";
}

std::optional<std::string> McpSession::answer(const JSONValue& message) {
    auto read = readMessage(message);
    if (std::holds_alternative<RpcIgnored>(read)) return std::nullopt;
    if (const auto* failure = std::get_if<RpcFailure>(&read)) return errorLine(failure->id, failure->code, failure->message);
    const auto& request = std::get<RpcRequest>(read);
    // Notifications (initialized, cancelled and any other) are taken without an answer.
    if (request.notification) return std::nullopt;
    // A request the client cancelled gets no answer at all.
    if (inFlight_ && !inFlight_->begin(request.id)) return std::nullopt;
    std::optional<std::string> reply;
    try {
        reply = dispatch(request);
    } catch (const std::exception& error) {
        // Whatever a message holds, it must fail alone and never end the server.
        reply = errorLine(request.id, rpc_code::internalError, std::string("Internal error: ") + error.what());
    }
    // This stands after the try block so that each successful begin() is matched by an end(), even
    // when dispatch throws. A cancellation that came while the request ran discards the finished
    // reply here.
    if (inFlight_ && !inFlight_->end(request.id)) return std::nullopt;
    return reply;
}

McpSession::Method McpSession::methodOf(const std::string& name) {
    static const std::map<std::string, Method, std::less<>> methods{
        {"initialize", &McpSession::initializeAnswer},
        {"ping", &McpSession::pingAnswer},
        {"tools/list", &McpSession::toolsListAnswer},
        {"tools/call", &McpSession::toolsCallAnswer},
    };
    auto found = methods.find(name);
    return found == methods.end() ? nullptr : found->second;
}

std::optional<std::string> McpSession::dispatch(const RpcRequest& request) {
    // This check precedes the lookup, so before initialize an unknown method is also told to
    // initialize first.
    if (!version_ && !allowedBeforeInitialize(request.method)) {
        return errorLine(request.id, rpc_code::invalidRequest, "Server not initialized: send initialize first");
    }
    Method method = methodOf(request.method);
    if (!method) return errorLine(request.id, rpc_code::methodNotFound, "Method not found: " + request.method);
    return (this->*method)(request);
}

// The revision is agreed once; a client that wants another starts a new server.
std::optional<std::string> McpSession::initializeAnswer(const RpcRequest& request) {
    if (version_) return errorLine(request.id, rpc_code::invalidRequest, "Invalid Request: the server is initialized already");
    return resultLine(request.id, initialize(request.params));
}

std::optional<std::string> McpSession::pingAnswer(const RpcRequest& request) { return resultLine(request.id, JSONValue::object()); }

std::optional<std::string> McpSession::toolsListAnswer(const RpcRequest& request) { return resultLine(request.id, {{"tools", catalog_.tools()}}); }

std::optional<std::string> McpSession::toolsCallAnswer(const RpcRequest& request) {
    const JSONValue& params = request.params;
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
        return errorLine(request.id, rpc_code::invalidParams, "Invalid params: tools/call needs a tool name");
    }
    std::string name = params["name"].get<std::string>();
    // An unknown name is a protocol error and never reaches the catalog's call(), whereas a tool's
    // own failure travels inside a normal result.
    if (!catalog_.knows(name)) return errorLine(request.id, rpc_code::invalidParams, "Unknown tool: " + name);
    JSONValue arguments = params.contains("arguments") ? params["arguments"] : JSONValue::object();
    // Absent and null arguments both become an empty object, so call() is always handed an object.
    if (arguments.is_null()) arguments = JSONValue::object();
    if (!arguments.is_object()) return errorLine(request.id, rpc_code::invalidParams, "Invalid params: arguments must be an object");
    return resultLine(request.id, catalog_.call(name, arguments));
}

}  // namespace velmo::mcp
