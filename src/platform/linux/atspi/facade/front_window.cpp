#include "platform/linux/atspi/facade/front_window.h"

#include <cmath>

namespace velmo::linux_desktop {

namespace {

// Toolkits round a window's place and size on their own.
constexpr double frameMatchSlack = 2.0;
constexpr int frameFit = 2;
constexpr int titleFit = 1;

bool sameFrame(const Rect& left, const Rect& right) {
    return std::abs(left.origin.x - right.origin.x) <= frameMatchSlack && std::abs(left.origin.y - right.origin.y) <= frameMatchSlack &&
           std::abs(left.size.width - right.size.width) <= frameMatchSlack && std::abs(left.size.height - right.size.height) <= frameMatchSlack;
}

int fitOf(const AccessibleWindowAtPoint& window, const FrontTopLevel& front) {
    bool frame = sameFrame(window.frame, front.frame) || (front.clientFrame && sameFrame(window.frame, *front.clientFrame));
    bool title = !window.title.empty() && window.title == front.title;
    return (frame ? frameFit : 0) + (title ? titleFit : 0);
}

}  // namespace

std::optional<std::size_t> frontWindowAmong(const std::vector<AccessibleWindowAtPoint>& windows, const FrontTopLevel& front) {
    // A single window at the point is the front one whatever its toolkit
    // reports of its frame: the X window in front there is of its process.
    if (windows.size() == 1) return 0;
    std::optional<std::size_t> best;
    int bestFit = 0;
    bool tied = false;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        int fit = fitOf(windows[index], front);
        if (fit > bestFit) {
            best = index;
            bestFit = fit;
            tied = false;
        } else if (fit == bestFit && fit > 0) {
            tied = true;
        }
    }
    if (tied) return std::nullopt;
    return best;
}

}  // namespace velmo::linux_desktop
