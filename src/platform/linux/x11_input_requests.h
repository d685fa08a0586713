#pragma once

// Single XCB requests of synthetic input, each reporting whether the
// connection is still healthy after it was sent.

#include <sys/types.h>

#include <cstdint>
#include <optional>

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

bool fakeMotion(xcb_connection_t* connection, std::uint32_t root, double x, double y);
bool fakeButton(xcb_connection_t* connection, std::uint8_t button, bool press);
bool fakeKey(xcb_connection_t* connection, std::uint8_t keycode, bool press);

// Waits until the server has handled everything sent so far, so that input
// of the next lease holder cannot overtake it.
bool roundTrip(xcb_connection_t* connection);

// The process that owns the active window (_NET_ACTIVE_WINDOW), else the
// window with the input focus or its nearest ancestor that names one.
std::optional<pid_t> activeWindowPid(xcb_connection_t* connection, std::uint32_t root);

}  // namespace velmo::linux_desktop
