#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// An optional sign, digits, optionally a point and more digits: no
// exponent, no spaces, no separators.
bool isPlainDecimalText(std::string_view text);

// A plain decimal of at most 38 digits, as a canonical text (no leading
// zeros, no trailing fractional zeros, no sign on zero), so that equal
// decimals compare equal: 2.50 and 2.5, 007 and 7. Absent otherwise.
std::optional<std::string> exactDecimalValue(std::string_view text);

}  // namespace velmo
