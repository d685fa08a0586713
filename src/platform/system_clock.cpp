/*
 * Tells time in seconds as doubles: now follows the system clock, which can be set back, while
 * monotonicNow never goes backwards and suits measuring intervals.
 */
#include "platform/system_clock.h"

#include <chrono>
#include <thread>

namespace velmo {

double SystemClock::now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace velmo
