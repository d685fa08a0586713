#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "platform/linux/xcb_connection.h"

namespace velmo::linux_desktop {

// Which process shows the window in front at a screen point: the first
// viewable top-level window in stacking order that contains the point.
class X11WindowAtPoint {
public:
    X11WindowAtPoint();
    ~X11WindowAtPoint();

    X11WindowAtPoint(const X11WindowAtPoint&) = delete;
    X11WindowAtPoint& operator=(const X11WindowAtPoint&) = delete;

    // The window's _NET_WM_PID (or its client's, below a window manager's
    // frame); none when no window is there or it names no process.
    std::optional<pid_t> pidAt(int x, int y);

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

}  // namespace velmo::linux_desktop
