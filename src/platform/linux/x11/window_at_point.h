#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

#include "platform/linux/windows/top_level_windows.h"
#include "platform/linux/x11/xcb_connection.h"

namespace velmo::linux_desktop {

// Top-level windows by place: which process shows the window in front at a
// screen point (the first viewable top-level window in stacking order that
// contains it), and where a process's window stands.
class X11WindowAtPoint final : public TopLevelWindows {
public:
    X11WindowAtPoint();
    ~X11WindowAtPoint() override;

    X11WindowAtPoint(const X11WindowAtPoint&) = delete;
    X11WindowAtPoint& operator=(const X11WindowAtPoint&) = delete;

    // The window's _NET_WM_PID (or its client's, below a window manager's
    // frame), its frame, and its client window's title (_NET_WM_NAME, else
    // WM_NAME) and area.
    using TopLevel = TopLevelWindow;

    // The top-level window in front at a screen point; none when no window is there.
    std::optional<TopLevel> topLevelAt(int x, int y) override;

    // The popups mapped now, front first: override-redirect top-levels
    // (menus, tooltips, popups), which no window manager frames.
    std::vector<TopLevel> mappedPopups() override;

    // Where a top-level window of the process stands on the screen: its
    // client area (inside any window manager frame), for a toolkit that
    // reports positions relative to it. Among the process's windows the one
    // with the title and size wins, then the title alone, then the size,
    // the one in front first; a process with one window needs neither.
    std::optional<Rect> clientFrame(pid_t pid, const std::string& title, double width, double height) override;

    // Every viewable top-level window of the process, popups included, as
    // the X server has it: the window manager's frame and the client window
    // inside it, each once.
    std::vector<Rect> processWindows(pid_t pid) override;

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

}  // namespace velmo::linux_desktop
