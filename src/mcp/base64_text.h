#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::mcp {

// Standard base64 with padding, as MCP image content and the service's PNG
// payloads carry bytes.
std::string base64Text(const std::vector<std::uint8_t>& bytes);

}  // namespace velmo::mcp
