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

#include "platform/linux/windows/client_windows.h"
#include "platform/linux/x11/xcb_connection.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

using XWindowId = std::uint32_t;

// On X11 the mapping order is the window manager's client list, the classes
// WM_CLASS, the title _NET_WM_NAME else WM_NAME.
class X11ClientWindows final : public ClientWindowList {
public:
    X11ClientWindows();
    ~X11ClientWindows() override;

    X11ClientWindows(const X11ClientWindows&) = delete;
    X11ClientWindows& operator=(const X11ClientWindows&) = delete;

    // Client windows that name their process (_NET_WM_PID); empty without a display.
    std::vector<ClientWindow> clientWindows(WindowOrder order, WindowDetail detail = WindowDetail::classes) override;

    // The process of the active window, else of the window with the input focus.
    std::optional<pid_t> frontmostPid() override;

    // Maps (un-minimises) the window, asks the window manager to activate it
    // and gives it the focus; without a window manager, raises it too.
    bool activate(WindowId window) override;
    // Maps the window again when it was minimised.
    bool map(WindowId window) override;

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
