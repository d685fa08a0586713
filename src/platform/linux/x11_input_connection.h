#pragma once

#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

// The service's own XCB connection for synthetic input and the idle
// measure, kept open between requests and opened again after the display
// went away. XCB hands protocol errors back with each reply, so no X error
// reaches the process-wide Xlib handlers that GTK installs (they end the
// process on a lost connection). Not thread-safe: the owner serialises use.
class X11InputConnection {
public:
    X11InputConnection() = default;
    ~X11InputConnection();
    X11InputConnection(const X11InputConnection&) = delete;
    X11InputConnection& operator=(const X11InputConnection&) = delete;

    // The open connection, or nullptr when there is no display.
    xcb_connection_t* live();
    std::uint32_t rootWindow() const { return root_; }
    bool hasXTest() const { return hasXTest_; }
    // XInput 2 and SYNC, the two extensions the idle measure needs.
    bool canMeasureIdle() const { return hasXInput2_ && hasSync_; }

    // Counts reconnections, so that caches tied to one connection can tell
    // that they belong to an earlier one.
    std::uint64_t generation() const { return generation_; }

private:
    void connect();
    void disconnect();
    void negotiateExtensions();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    bool hasXTest_ = false;
    bool hasXInput2_ = false;
    bool hasSync_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace velmo::linux_desktop
