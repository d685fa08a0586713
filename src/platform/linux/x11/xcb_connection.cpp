/*
 * Opens the connection on demand and replaces it once XCB reports an error on it. A new connection
 * is stored only after its screen is found, so a failed attempt leaves root_ and generation_
 * unchanged and the next call tries again. Callers should fetch the pointer through live() for
 * each use, since a reconnection frees the old one.
 */
#include "platform/linux/x11/xcb_connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace velmo::linux_desktop {

namespace {

// Counts the number down while stepping through the screens; a number past the last one gives
// null.
xcb_screen_t* screenAt(xcb_connection_t* connection, int screenNumber) {
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; iterator.rem; --screenNumber, xcb_screen_next(&iterator)) {
        if (screenNumber == 0) return iterator.data;
    }
    return nullptr;
}

}  // namespace

XcbConnection::~XcbConnection() {
    if (connection_) xcb_disconnect(connection_);
}

xcb_connection_t* XcbConnection::live() {
    if (connection_ && xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (connection_) return connection_;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    int screenNumber = 0;
    xcb_connection_t* candidate = xcb_connect(display, &screenNumber);
    xcb_screen_t* screen = xcb_connection_has_error(candidate) ? nullptr : screenAt(candidate, screenNumber);
    if (!screen) {
        // xcb_connect returns an object even when it fails, and that object must be released as
        // well.
        xcb_disconnect(candidate);
        return nullptr;
    }
    connection_ = candidate;
    root_ = screen->root;
    ++generation_;
    return connection_;
}

}  // namespace velmo::linux_desktop
