#pragma once

#include <cstdint>

#include "platform/linux/x11/xcb_connection.h"

namespace velmo::linux_desktop {

// The service's own XCB connection for synthetic input and the idle
// measure, kept open between requests and opened again after the display
// went away. XCB hands protocol errors back with each reply, so no X error
// reaches the process-wide Xlib handlers that GTK installs (they end the
// process on a lost connection). Not thread-safe: the owner serialises use.
class X11InputConnection {
public:
    X11InputConnection() = default;
    X11InputConnection(const X11InputConnection&) = delete;
    X11InputConnection& operator=(const X11InputConnection&) = delete;

    // The open connection, or nullptr when there is no display.
    xcb_connection_t* live();
    std::uint32_t rootWindow() const { return connection_.root(); }
    bool hasXTest() const { return hasXTest_; }
    // XInput 2 and SYNC, the two extensions the idle measure needs.
    bool canMeasureIdle() const { return hasXInput2_ && hasSync_; }

    // Counts reconnections, so that caches tied to one connection can tell
    // that they belong to an earlier one.
    std::uint64_t generation() const { return connection_.generation(); }

private:
    void negotiateExtensions(xcb_connection_t* connection);

    XcbConnection connection_;
    // The connection generation the extensions were negotiated on.
    std::uint64_t negotiated_ = 0;
    bool hasXTest_ = false;
    bool hasXInput2_ = false;
    bool hasSync_ = false;
};

}  // namespace velmo::linux_desktop
