#pragma once

// What the model sees of each tool: name, description, input schema and
// hints. The handlers live in ComputerUseTools.

#include <string_view>
#include <vector>

#include "protocol/json_value.h"

namespace velmo::mcp {

struct ToolDefinition {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    std::string_view inputSchema;  // JSON text
    bool readOnly;
    bool destructive;
    bool openWorld;
};

const std::vector<ToolDefinition>& toolDefinitions();

// A tools/list entry; every schema is parsed once.
JSONValue toolListing(const ToolDefinition& definition);
const JSONValue& inputSchemaOf(std::string_view name);

}  // namespace velmo::mcp
