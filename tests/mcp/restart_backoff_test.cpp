// When a dying service may be started again: at once, then after waits that
// double up to the longest, and at once again once it has answered.

#include <gtest/gtest.h>

#include "mcp/restart_backoff.h"

namespace velmo::mcp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RestartBackoffTest, theWaitsDoubleUpToTheLongestAndAnAnswerEndsThem) {
    RestartBackoff backoff(seconds(1), seconds(30));
    auto now = RestartBackoff::Clock::now();
    EXPECT_EQ(backoff.remaining(now), milliseconds(0)) << "the first start after a death is at once";

    const std::vector<milliseconds> waits{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30)};
    for (auto wait : waits) {
        backoff.started(now);
        EXPECT_EQ(backoff.remaining(now), wait);
        EXPECT_EQ(backoff.remaining(now + wait / 4), wait - wait / 4);
        EXPECT_EQ(backoff.remaining(now + wait), milliseconds(0));
        now += wait;
    }

    backoff.answered();
    EXPECT_EQ(backoff.remaining(now), milliseconds(0));
    backoff.started(now);
    EXPECT_EQ(backoff.remaining(now), seconds(1)) << "a service that answered begins the waits anew";
}

}  // namespace
}  // namespace velmo::mcp
