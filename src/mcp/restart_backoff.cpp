/*
 * Holds back restarts by keeping the earliest time for the next one: each start raises a count and
 * moves that time further off, and an answer clears both.
 */
#include "mcp/restart_backoff.h"

#include <algorithm>

namespace velmo::mcp {

RestartBackoff::RestartBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest) : first_(first), longest_(longest) {}

std::chrono::milliseconds RestartBackoff::remaining(Clock::time_point now) const {
    if (now >= earliest_) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(earliest_ - now);
}

std::chrono::milliseconds RestartBackoff::delayAfter(int starts) const {
    std::chrono::milliseconds delay = first_;
    // With 1 s and 30 s, starts 1 to 6 wait 1, 2, 4, 8, 16 and 30 s. Stopping at the longest keeps
    // the doubling from overflowing.
    for (int doubling = 1; doubling < starts && delay < longest_; ++doubling) delay *= 2;
    return std::min(delay, longest_);
}

void RestartBackoff::started(Clock::time_point now) {
    ++starts_;
    earliest_ = now + delayAfter(starts_);
}

void RestartBackoff::answered() {
    starts_ = 0;
    earliest_ = {};
}

}  // namespace velmo::mcp
