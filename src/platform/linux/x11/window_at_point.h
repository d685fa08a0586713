#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

#include "platform/linux/x11/xcb_connection.h"

namespace velmo::linux_desktop {

// Top-level windows by place: which process shows the window in front at a
// screen point (the first viewable top-level window in stacking order that
// contains it), and where a process's window stands.
class X11WindowAtPoint {
public:
    X11WindowAtPoint();
    ~X11WindowAtPoint();

    X11WindowAtPoint(const X11WindowAtPoint&) = delete;
    X11WindowAtPoint& operator=(const X11WindowAtPoint&) = delete;

    struct TopLevel {
        // The window's _NET_WM_PID (or its client's, below a window
        // manager's frame); none when it names no process.
        std::optional<pid_t> pid;
        // Where it stands on the screen, frame included.
        Rect frame;
        // The client window inside any window manager frame: its title
        // (_NET_WM_NAME, else WM_NAME) and where its own area stands. They
        // tell one window of a process from another at the same place.
        std::string title;
        std::optional<Rect> clientFrame;
    };

    // The top-level window in front at a screen point; none when no window is there.
    std::optional<TopLevel> topLevelAt(int x, int y);

    // The popups mapped now, front first: override-redirect top-levels
    // (menus, tooltips, popups), which no window manager frames.
    std::vector<TopLevel> mappedPopups();

    // Where a top-level window of the process stands on the screen: its
    // client area (inside any window manager frame), for a toolkit that
    // reports positions relative to it. Among the process's windows the one
    // with the title and size wins, then the title alone, then the size,
    // the one in front first; a process with one window needs neither.
    std::optional<Rect> clientFrame(pid_t pid, const std::string& title, double width, double height);

    // Every viewable top-level window of the process, popups included, as
    // the X server has it: the window manager's frame and the client window
    // inside it, each once.
    std::vector<Rect> processWindows(pid_t pid);

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

}  // namespace velmo::linux_desktop
