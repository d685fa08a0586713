#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

// Text from other applications is counted and cut in user-perceived
// characters (extended grapheme clusters), so an emoji with its modifiers or
// a letter with combining marks is never split. Invalid UTF-8 bytes count as
// one character each instead of failing.
std::size_t characterCount(std::string_view text);
std::string characterPrefix(std::string_view text, std::size_t count);

// Canonical composition, so that "é" and "e" + U+0301 compare equal.
std::string canonicallyComposed(std::string_view text);

std::string lowercased(std::string_view text);
std::string trimmedWhitespace(std::string_view text);
bool isBlank(std::string_view text);

}  // namespace velmo
