#pragma once

// The applications' top-level windows on the X display, as a window manager
// lists them, and the EWMH requests that bring one to the front. XCB returns
// protocol errors with each reply instead of through Xlib's process-wide
// error handler, which GTK owns; an X error is an absent value here.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/xcb_connection.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

using XWindowId = std::uint32_t;

struct ClientWindow {
    XWindowId window = 0;
    pid_t pid = 0;
    // The two strings of WM_CLASS: the instance name and the class name.
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
    // Read only when asked for (WindowDetail::withTitles).
    std::optional<std::string> title;
};

enum class WindowOrder {
    mapping,      // the window manager's client list: oldest first
    topmostFirst, // the stacking order, the window in front first
};

enum class WindowDetail {
    classes,     // WM_CLASS only
    withTitles,  // and the title (_NET_WM_NAME, else WM_NAME)
};

class X11ClientWindows {
public:
    X11ClientWindows();
    ~X11ClientWindows();

    X11ClientWindows(const X11ClientWindows&) = delete;
    X11ClientWindows& operator=(const X11ClientWindows&) = delete;

    // Client windows that name their process (_NET_WM_PID); empty without a display.
    std::vector<ClientWindow> clientWindows(WindowOrder order, WindowDetail detail = WindowDetail::classes);

    // The process of the active window, else of the window with the input focus.
    std::optional<pid_t> frontmostPid();

    // Maps (un-minimises) the window, asks the window manager to activate it
    // and gives it the focus; without a window manager, raises it too.
    bool activate(XWindowId window);
    // Maps the window again when it was minimised.
    bool map(XWindowId window);

private:
    xcb_connection_t* liveConnection();
    bool requestActivation(xcb_connection_t* connection, XWindowId window);
    bool waitUntilViewable(xcb_connection_t* connection, XWindowId window);

    std::mutex mutex_;
    XcbConnection connection_;
    std::uint64_t atomsGeneration_ = 0;
    std::uint32_t root_ = 0;
    struct AtomIds {
        std::uint32_t clientList = 0;
        std::uint32_t clientListStacking = 0;
        std::uint32_t wmPid = 0;
        std::uint32_t activeWindow = 0;
        std::uint32_t supportingWmCheck = 0;
        std::uint32_t wmName = 0;
        std::uint32_t utf8String = 0;
    } atoms_;
};

}  // namespace velmo::linux_desktop
