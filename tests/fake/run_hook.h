#pragma once

#include <functional>
#include <mutex>

namespace velmo::fake {

// Runs a hook that a test may replace while the service calls the fake from
// other threads: copied under the fake's lock, called outside it, so that
// it may call back into the fake.
inline void runHook(std::mutex& mutex, const std::function<void()>& hook) {
    std::function<void()> current;
    {
        std::lock_guard lock(mutex);
        current = hook;
    }
    if (current) current();
}

}  // namespace velmo::fake
