/*
 * Sends synthetic input through XTEST and finds the process behind the active window. The input
 * functions queue one event and flush it without waiting for the server, while roundTrip and the
 * lookups block until a reply arrives. activeWindowPid starts from the window manager's property
 * or the input focus, then climbs the window tree until a window names its process.
 */
#include "platform/linux/x11_input_requests.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

namespace velmo::linux_desktop {

namespace {

// Bounds the climb in activeWindowPid, where each step costs round trips to the server.
constexpr int ancestorLimit = 16;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// Clamping comes before the cast because a value outside the 16-bit range cannot be represented:
// -40000 becomes -32768.
std::int16_t screenCoordinate(double value) {
    constexpr double lowest = std::numeric_limits<std::int16_t>::min();
    constexpr double highest = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(std::round(value), lowest, highest));
}

// The flush hands the queued request to the socket; without it the event could stay in XCB's
// buffer.
bool sent(xcb_connection_t* connection) { return xcb_flush(connection) > 0 && !xcb_connection_has_error(connection); }

// Looks up existing atoms only, so a name the server does not know gives XCB_ATOM_NONE, which
// cardinalProperty turns into an empty result.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Reads the first 32-bit value of a property. The type is a parameter because window ids are read
// this way as well as cardinals; a property of another type yields no value.
std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE || window == XCB_WINDOW_NONE) return std::nullopt;
    ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

std::optional<xcb_window_t> parentOf(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPointer<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    // Stops below the root: a window whose parent is the root is a top-level, and the root itself
    // belongs to no application.
    if (!reply || reply->parent == XCB_WINDOW_NONE || reply->parent == reply->root) return std::nullopt;
    return reply->parent;
}

std::optional<xcb_window_t> focusWindow(xcb_connection_t* connection) {
    ReplyPointer<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // None and PointerRoot are special focus values, not windows that could be queried.
    if (!reply || reply->focus == XCB_WINDOW_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
    return reply->focus;
}

}  // namespace

bool fakeMotion(xcb_connection_t* connection, std::uint32_t root, double x, double y) {
    // For motion, a detail of 0 means that the coordinates are absolute on the given root, not an
    // offset from the pointer.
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
    // Any request with a reply would do, since the server handles a client's requests in order;
    // the focus is not looked at.
    ReplyPointer<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return reply != nullptr;
}

std::optional<pid_t> activeWindowPid(xcb_connection_t* connection, std::uint32_t root) {
    xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    std::optional<xcb_window_t> window = cardinalProperty(connection, root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // The property may be absent, or hold no window when nothing is active, so both cases fall
    // back to the focus.
    if (!window || *window == XCB_WINDOW_NONE) window = focusWindow(connection);
    // Toolkits may put the focus on an inner window that carries no process id, so the parents are
    // asked in turn. The loop asks at most 16 windows, the first included, and ends early when
    // parentOf finds no further one.
    for (int depth = 0; window && depth < ancestorLimit; ++depth) {
        if (auto pid = cardinalProperty(connection, *window, pidAtom, XCB_ATOM_CARDINAL)) return static_cast<pid_t>(*pid);
        window = parentOf(connection, *window);
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
