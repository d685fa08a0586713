#include "platform/monitors.h"

#include <algorithm>

namespace velmo {

bool isOnAMonitor(const std::vector<Monitor>& monitors, Point point) {
    return monitors.empty() || std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& monitor) { return contains(monitor.frame, point); });
}

}  // namespace velmo
