#pragma once

#include <mutex>

#include "platform/linux/x11/xcb_connection.h"

namespace velmo::linux_desktop {

// One connection to the X display for the service's own queries. XCB returns
// protocol errors with each reply instead of through Xlib's process-wide
// error handler, which GTK owns.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();

    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Whether the display is reachable and a pixel of its root window can be read.
    bool rootWindowReadable();

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

}  // namespace velmo::linux_desktop
