/*
 * Turns pointer moves, button changes and key changes into XTEST fake input on the caller's
 * connection. Each event is queued and flushed at once. The result therefore speaks for the write,
 * not for the server's handling, which roundTrip waits for.
 */
#include "platform/linux/x11/input/requests.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/xcb_reply.h"
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace velmo::linux_desktop {

namespace {


// The protocol carries signed 16-bit coordinates, so the value is rounded and clamped before the
// cast: 10.5 gives 11, 40000 gives 32767.
std::int16_t screenCoordinate(double value) {
    constexpr double lowest = std::numeric_limits<std::int16_t>::min();
    constexpr double highest = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(std::round(value), lowest, highest));
}

bool sent(xcb_connection_t* connection) { return xcb_flush(connection) > 0 && !xcb_connection_has_error(connection); }

}  // namespace

bool fakeMotion(xcb_connection_t* connection, std::uint32_t root, double x, double y) {
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, screenCoordinate(x), screenCoordinate(y), XCB_NONE);
    return sent(connection);
}

bool fakeButton(xcb_connection_t* connection, std::uint8_t button, bool press) {
    xcb_test_fake_input(connection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, XCB_NONE);
    return sent(connection);
}

bool fakeKey(xcb_connection_t* connection, std::uint8_t keycode, bool press) {
    xcb_test_fake_input(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, XCB_NONE);
    return sent(connection);
}

bool roundTrip(xcb_connection_t* connection) {
    // The server handles one client's requests in order, so this reply comes after the input sent
    // earlier; the focus it names is not used.
    XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return reply != nullptr;
}

}  // namespace velmo::linux_desktop
