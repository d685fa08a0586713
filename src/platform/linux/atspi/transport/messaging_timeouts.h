#pragma once

// The messaging time-outs element actions set. Each lives with the thread
// that set it and only until that thread clears it: the generous time-out of
// one click must neither slow down nor cut short what other requests (or the
// same connection's next request) ask of the same application.

#include <optional>
#include <string>

namespace velmo::linux_desktop::messaging_timeouts {

// Applies to this thread's calls to the application at that bus name until
// the matching clear; set again before then, the later one applies and the
// clear brings the earlier one back.
void set(const std::string& busName, int milliseconds);
void clear(const std::string& busName);

// What this thread set for the application, if anything.
std::optional<int> of(const std::string& busName);

}  // namespace velmo::linux_desktop::messaging_timeouts
