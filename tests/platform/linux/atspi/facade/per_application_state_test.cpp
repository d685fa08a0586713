// What the AT-SPI backend keeps per application between calls: the
// messaging time-outs actions hold, and the facts learnt once per bus name.

#include <gtest/gtest.h>

#include <thread>

#include "platform/linux/atspi/facade/bounded_cache.h"
#include "platform/linux/atspi/transport/messaging_timeouts.h"

namespace velmo::linux_desktop {
namespace {

TEST(MessagingTimeouts, aTimeOutHoldsForItsThreadUntilClearedAndNestsWithinIt) {
    const std::string application = ":1.42";
    EXPECT_FALSE(messaging_timeouts::of(application));
    messaging_timeouts::set(application, 1000);
    messaging_timeouts::set(":1.43", 5000);
    std::optional<int> seenByAnotherThread = 1;
    std::thread([&] { seenByAnotherThread = messaging_timeouts::of(application); }).join();
    EXPECT_FALSE(seenByAnotherThread);
    EXPECT_EQ(messaging_timeouts::of(application), 1000);

    messaging_timeouts::set(application, 2000);
    EXPECT_EQ(messaging_timeouts::of(application), 2000);
    messaging_timeouts::clear(application);
    EXPECT_EQ(messaging_timeouts::of(application), 1000);
    messaging_timeouts::clear(application);
    EXPECT_FALSE(messaging_timeouts::of(application));
    EXPECT_EQ(messaging_timeouts::of(":1.43"), 5000);
    messaging_timeouts::clear(":1.43");
    // A clear without a set changes nothing.
    messaging_timeouts::clear(application);
    EXPECT_FALSE(messaging_timeouts::of(":1.43"));
}

TEST(BoundedCache, keepsTheMostRecentlyUsedNamesAndForgetsTheRest) {
    BoundedCache<int> cache(3);
    for (int index = 1; index <= 3; ++index) cache.put(":1." + std::to_string(index), index);
    EXPECT_EQ(cache.find(":1.1"), 1);  // now the most recently used
    cache.put(":1.4", 4);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.find(":1.2"));
    EXPECT_EQ(cache.find(":1.1"), 1);
    EXPECT_EQ(cache.find(":1.3"), 3);
    EXPECT_EQ(cache.find(":1.4"), 4);

    cache.put(":1.3", 30);  // a second put replaces and refreshes
    cache.put(":1.5", 5);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(":1.3"), 30);
    EXPECT_FALSE(cache.find(":1.1"));

    for (int index = 0; index < 1000; ++index) cache.put(":2." + std::to_string(index), index);
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace velmo::linux_desktop
