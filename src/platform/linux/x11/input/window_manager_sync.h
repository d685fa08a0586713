#pragma once

// Waits until the window manager has handled every event sent before.
//
// NOTE: a window manager that focuses on click holds each button press in a
// synchronous grab and replays it to the client when it has acted. Input
// posted before the replay overtakes the click (keys typed before the click
// that places the caret) or is lost (the second press of a double click).
// X cannot say whether a press is still held, but the window manager handles
// its events in order: once it has answered a request sent after the press,
// the press has been replayed. The request is _NET_REQUEST_FRAME_EXTENTS for
// a window of our own, answered by setting _NET_FRAME_EXTENTS on it.

#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

class X11WindowManagerSync {
public:
    // False when the window manager did not answer in time; it is then not
    // asked again on this connection.
    bool await(xcb_connection_t* connection, std::uint32_t root);
    // The window belongs to one connection.
    void reset();

private:
    bool prepare(xcb_connection_t* connection, std::uint32_t root);

    std::uint32_t window_ = 0;
    std::uint32_t requestAtom_ = 0;
    std::uint32_t extentsAtom_ = 0;
    bool unanswered_ = false;
};

}  // namespace velmo::linux_desktop
