#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// The text a region reports for a recognised line: trimmed of whitespace and
// line breaks at both ends, every run of whitespace inside replaced by one
// space, and cut after `maximumCharacters` user-perceived characters
// (grapheme clusters) with "..." appended. nullopt when nothing is left.
std::optional<std::string> regionText(std::string_view recognized, std::int64_t maximumCharacters);

}  // namespace velmo
