#pragma once

#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

// One XCB connection to $DISPLAY of the service's own, opened on first use
// and opened again after it broke. XCB returns protocol errors with each
// reply instead of through Xlib's process-wide error handler, which GTK
// owns. Not locked: each owner guards its connection with its own lock.
class XcbConnection {
public:
    XcbConnection() = default;
    ~XcbConnection();

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // The live connection, or null without a display.
    xcb_connection_t* live();
    // The default screen's root window; valid once live() answered.
    std::uint32_t root() const { return root_; }
    // Grows with every new connection, so that owners know when to look
    // their atoms up again.
    std::uint64_t generation() const { return generation_; }

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace velmo::linux_desktop
