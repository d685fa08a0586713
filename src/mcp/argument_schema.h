#pragma once

// Checks a tool's arguments against its input schema before anything is
// sent, so that a model learns what it got wrong from the tool's result.

#include <optional>
#include <string>

#include "protocol/json_value.h"

namespace velmo::mcp {

// The first way the value breaks the schema, if any. Knows the parts of JSON
// Schema the catalog uses: type (object, string, integer, number, boolean,
// array), properties, required, additionalProperties false, enum, minimum,
// maximum, exclusiveMinimum, minLength, maxLength, items, minItems, maxItems.
std::optional<std::string> schemaViolation(const JSONValue& schema, const JSONValue& value, const std::string& where = "arguments");

}  // namespace velmo::mcp
