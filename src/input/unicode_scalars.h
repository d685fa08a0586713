#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// The UTF-8 text of each Unicode scalar, in order. A byte that does not
// start a well-formed sequence stands alone.
std::vector<std::string> unicodeScalars(std::string_view text);

}  // namespace velmo
