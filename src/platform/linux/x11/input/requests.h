#pragma once

// Single XCB requests of synthetic input, each reporting whether the
// connection is still healthy after it was sent.

#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

bool fakeMotion(xcb_connection_t* connection, std::uint32_t root, double x, double y);
bool fakeButton(xcb_connection_t* connection, std::uint8_t button, bool press);
bool fakeKey(xcb_connection_t* connection, std::uint8_t keycode, bool press);

// Waits until the server has handled everything sent so far, so that input
// of the next lease holder cannot overtake it.
bool roundTrip(xcb_connection_t* connection);

}  // namespace velmo::linux_desktop
