#pragma once

#include <cstdint>
#include <string_view>

namespace velmo {

// Unicode's White_Space property: spaces, tabs and every kind of line break.
bool isUnicodeWhiteSpace(std::int32_t codePoint);

// The text without white space at either end (UTF-8 in, a view into it out).
std::string_view trimUnicodeWhiteSpace(std::string_view text);

}  // namespace velmo
