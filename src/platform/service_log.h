#pragma once

#include <string_view>

namespace velmo {

inline constexpr std::string_view logPrefix = "[velmo-computer-use] ";

// One run-time line to the system log (identity velmo-computer-use) and to
// standard error, as literal text: the line is never used as a format.
void logLine(std::string_view text);

// Like logLine, but a line of one kind goes out at most once a second; the
// next one that goes out says how many were left out meanwhile, so that a
// flood of bad clients cannot flood the log.
void logLimited(std::string_view kind, std::string_view text);

// A start-up failure: standard error only, exactly the bytes given.
void writeStandardError(std::string_view text);

}  // namespace velmo
