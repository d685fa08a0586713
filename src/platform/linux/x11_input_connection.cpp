/*
 * Keeps one connection for input, reconnecting in live() when it has failed, and records which
 * extensions the server offers. connect stores the connection and its root before it negotiates,
 * because the negotiation works on connection_. disconnect clears the extension flags, so each
 * negotiation starts from false and sets just what the new server confirms.
 */
#include "platform/linux/x11_input_connection.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace velmo::linux_desktop {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// XCB caches this data and keeps ownership of it, so unlike a reply it must not be freed.
bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

}  // namespace

X11InputConnection::~X11InputConnection() { disconnect(); }

// A failed connect leaves connection_ null, so the caller gets null and the next call tries again.
xcb_connection_t* X11InputConnection::live() {
    if (connection_ && xcb_connection_has_error(connection_)) disconnect();
    if (!connection_) connect();
    return connection_;
}

void X11InputConnection::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    hasXTest_ = hasXInput2_ = hasSync_ = false;
}

void X11InputConnection::connect() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    int screenNumber = 0;
    xcb_connection_t* candidate = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(candidate)) {
        xcb_disconnect(candidate);
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(candidate));
    // Steps to the screen that the display string selects: for screen 1 it advances once. If the
    // screens run out first, rem is 0 and the attempt is given up.
    for (; screens.rem && screenNumber > 0; --screenNumber) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(candidate);
        return;
    }
    connection_ = candidate;
    root_ = screens.data->root;
    // Counted only for a connection that was kept, so failed attempts do not invalidate the caches
    // of callers.
    ++generation_;
    negotiateExtensions();
}

// XInput 2 requests are refused until the client has stated its version,
// and SYNC counters until the extension is initialised.
void X11InputConnection::negotiateExtensions() {
    hasXTest_ = extensionPresent(connection_, &xcb_test_id);
    if (extensionPresent(connection_, &xcb_input_id)) {
        ReplyPointer<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 0), nullptr));
        // A missing reply or an older major version leaves the flag false; the connection stays
        // usable for the rest.
        hasXInput2_ = version && version->major_version >= 2;
    }
    if (extensionPresent(connection_, &xcb_sync_id)) {
        ReplyPointer<xcb_sync_initialize_reply_t> sync(xcb_sync_initialize_reply(connection_, xcb_sync_initialize(connection_, 3, 1), nullptr));
        hasSync_ = sync != nullptr;
    }
}

}  // namespace velmo::linux_desktop
