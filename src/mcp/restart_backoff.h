#pragma once

// When a service that keeps dying may be started again: at once after a
// death, then only after waits that double from the first up to the longest,
// until it answers a request. The server never gives up on its service for
// good, and never starts one in a tight loop.

#include <chrono>

namespace velmo::mcp {

class RestartBackoff {
public:
    using Clock = std::chrono::steady_clock;

    RestartBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // How long until a start may be tried; zero when it may be now.
    std::chrono::milliseconds remaining(Clock::time_point now) const;
    // A start is tried now.
    void started(Clock::time_point now);
    // The service answered: the next start after a death may be at once.
    void answered();

private:
    std::chrono::milliseconds delayAfter(int starts) const;

    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    int starts_ = 0;
    Clock::time_point earliest_{};
};

}  // namespace velmo::mcp
