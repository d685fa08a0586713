#pragma once

// The MCP side of the server: the lifecycle (initialize with version
// negotiation, initialized, ping) and the tool calls, handed to a catalog.
// One line in, at most one line out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    McpSession(ToolCatalog& catalog, std::string serverName, std::string serverVersion);

    // The line to write back, if any (notifications get none).
    std::optional<std::string> handleLine(std::string_view line);

    std::optional<std::string> negotiatedVersion() const { return version_; }

private:
    JSONValue initialize(const JSONValue& params);
    // The answer to one message, if it needs one.
    std::optional<std::string> answer(const JSONValue& message);
    std::optional<std::string> dispatch(const RpcRequest& request);
    // Batches exist only in the oldest revision spoken; later ones dropped them.
    bool acceptsBatches() const;
    std::optional<std::string> batchAnswer(const JSONValue& batch);

    ToolCatalog& catalog_;
    std::string serverName_;
    std::string serverVersion_;
    std::optional<std::string> version_;
};

}  // namespace velmo::mcp
