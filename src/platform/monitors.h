#pragma once

// The monitors that show parts of the screen: where each stands in the
// screen's pixels and at which scale the desktop draws on it. Parts of the
// screen may be on no monitor (monitors of different sizes side by side).

#include <string>
#include <vector>

#include "platform/geometry.h"

namespace velmo {

struct Monitor {
    std::string name;
    Rect frame;  // screen pixels
    double scale = 1;
    bool primary = false;
};

class Monitors {
public:
    virtual ~Monitors() = default;

    // Empty when the display cannot tell (no display, no RandR).
    virtual std::vector<Monitor> monitors() = 0;
};

// Whether a screen point is on a monitor. A desktop that lists none shows
// the whole screen.
bool isOnAMonitor(const std::vector<Monitor>& monitors, Point point);

}  // namespace velmo
