#pragma once

// The MCP side of the server: the lifecycle (initialize with version
// negotiation, once; initialized; ping) and the tool calls, handed to a
// catalog. One message (or batch) in, at most one line out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/in_flight_requests.h"
#include "mcp/json_rpc.h"
#include "protocol/json_value.h"

namespace velmo::mcp {

// The revisions this server speaks, newest first: the current one and the
// two before it.
inline const std::vector<std::string> supportedProtocolVersions{"2025-11-25", "2025-06-18", "2025-03-26"};

// What the server offers as tools.
class ToolCatalog {
public:
    virtual ~ToolCatalog() = default;
    // The tools/list entries: name, description, inputSchema, annotations.
    virtual JSONValue tools() = 0;
    virtual bool knows(const std::string& name) = 0;
    // A CallToolResult; a failure of the tool is a result with isError true.
    virtual JSONValue call(const std::string& name, const JSONValue& arguments) = 0;
};

class McpSession {
public:
    // inFlight, when given, is told of every request begun and ended, so
    // that the client's cancellations reach them.
    McpSession(ToolCatalog& catalog, std::string serverName, std::string serverVersion, InFlightRequests* inFlight = nullptr);

    // The line to write back, if any (notifications get none).
    std::optional<std::string> handleLine(std::string_view line);
    // The same for a line read already: one message or a batch.
    std::optional<std::string> handleMessage(const JSONValue& message);

    std::optional<std::string> negotiatedVersion() const { return version_; }

private:
    using Method = std::optional<std::string> (McpSession::*)(const RpcRequest&);
    static Method methodOf(const std::string& name);

    JSONValue initialize(const JSONValue& params);
    // The answer to one message, if it needs one.
    std::optional<std::string> answer(const JSONValue& message);
    std::optional<std::string> dispatch(const RpcRequest& request);
    std::optional<std::string> initializeAnswer(const RpcRequest& request);
    std::optional<std::string> pingAnswer(const RpcRequest& request);
    std::optional<std::string> toolsListAnswer(const RpcRequest& request);
    std::optional<std::string> toolsCallAnswer(const RpcRequest& request);
    // Batches exist only in the oldest revision spoken; later ones dropped them.
    bool acceptsBatches() const;
    std::optional<std::string> batchAnswer(const JSONValue& batch);

    ToolCatalog& catalog_;
    std::string serverName_;
    std::string serverVersion_;
    InFlightRequests* inFlight_;
    std::optional<std::string> version_;
};

}  // namespace velmo::mcp
