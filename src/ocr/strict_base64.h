#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo {

// Standard base64 (RFC 4648 alphabet, "=" padding to a multiple of four)
// with no tolerance: any other character, whitespace and line breaks
// included, or a missing or misplaced "=", makes the text invalid (nullopt).
std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text);

}  // namespace velmo
