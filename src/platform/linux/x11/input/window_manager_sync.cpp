/*
 * Posts a client message to the root window and polls the connection for the property change that
 * answers it. The message needs a window of this connection and two atoms, which prepare makes
 * once and later calls reuse. A timeout sets unanswered_, and from then on await returns false at
 * once until reset clears it.
 */
#include "platform/linux/x11/input/window_manager_sync.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/xcb_reply.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

namespace velmo::linux_desktop {

namespace {

constexpr std::chrono::milliseconds answerLimit{500};
constexpr std::chrono::microseconds pollPause{500};


xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property counts as set when it holds at least one window id, which takes 4 bytes.
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

bool isAnswer(const xcb_generic_event_t* event, xcb_window_t window, xcb_atom_t extents) {
    // The top bit of response_type marks an event that came through SendEvent, so it is masked off
    // before the type is compared.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return notify->window == window && notify->atom == extents;
}

}  // namespace

void X11WindowManagerSync::reset() {
    // Forgets the id without a destroy request: the server removes a client's windows when its
    // connection closes.
    window_ = 0;
    unanswered_ = false;
}

bool X11WindowManagerSync::prepare(xcb_connection_t* connection, std::uint32_t root) {
    if (window_) return true;
    // Failing here leaves unanswered_ alone, so a window manager that starts later is still found
    // by a later await.
    if (!windowManagerRuns(connection, root)) return false;
    requestAtom_ = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    extentsAtom_ = atom(connection, "_NET_FRAME_EXTENTS");
    if (requestAtom_ == XCB_ATOM_NONE || extentsAtom_ == XCB_ATOM_NONE) return false;
    window_ = xcb_generate_id(connection);
    // Without this mask the server would not report the change of the window's property to this
    // connection. The window is never mapped, so nothing shows on the screen.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, 0, window_, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
}

// Other events that arrive meanwhile are dropped; the caller's keymap is
// read again afterwards in case one of them announced a new map.
bool X11WindowManagerSync::await(xcb_connection_t* connection, std::uint32_t root) {
    if (unanswered_ || !prepare(connection, root)) return false;
    xcb_client_message_event_t request;
    std::memset(&request, 0, sizeof request);
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window_;
    request.type = requestAtom_;
    // Sent to the root with the substructure masks, the message reaches the client that selected
    // redirection there, which is the window manager.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
    auto deadline = std::chrono::steady_clock::now() + answerLimit;
    while (std::chrono::steady_clock::now() < deadline && !xcb_connection_has_error(connection)) {
        // Empties the queue of events that have already arrived before pausing; a null event ends
        // the inner loop.
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            if (isAnswer(event.get(), window_, extentsAtom_)) return true;
        }
        std::this_thread::sleep_for(pollPause);
    }
    // Not asking again also keeps a late answer from being taken for the answer to a newer
    // request.
    unanswered_ = true;
    return false;
}

}  // namespace velmo::linux_desktop
