#pragma once

#include <string_view>

namespace velmo {

inline constexpr std::string_view logPrefix = "[velmo-computer-use] ";

// One run-time line to the system log (identity velmo-computer-use) and to
// standard error, as literal text: the line is never used as a format.
void logLine(std::string_view text);

// A start-up failure: standard error only, exactly the bytes given.
void writeStandardError(std::string_view text);

}  // namespace velmo
