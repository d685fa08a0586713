/*
 * Keeps one XCB connection to the display that DISPLAY names, opened on first use and replaced
 * once it has failed, and uses it to test whether the screen's pixels can be read. The test holds
 * the mutex throughout, because liveConnection changes the shared connection and screen number
 * without locking.
 */
#include "platform/linux/x_display.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace velmo::linux_desktop {

namespace {

// Counts down while stepping: for screen 1 the first root is passed over and the second returned;
// a number past the last screen gives null.
xcb_screen_t* screenAt(xcb_connection_t* connection, int screenNumber) {
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; iterator.rem; --screenNumber, xcb_screen_next(&iterator)) {
        if (screenNumber == 0) return iterator.data;
    }
    return nullptr;
}

}  // namespace

XDisplay::XDisplay() = default;

XDisplay::~XDisplay() {
    if (connection_) xcb_disconnect(connection_);
}

xcb_connection_t* XDisplay::liveConnection() {
    if (connection_ && xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    if (!connection_) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return nullptr;
        xcb_connection_t* candidate = xcb_connect(display, &screenNumber_);
        // xcb_connect reports failure through an error object, not null, and that object must be
        // disconnected too.
        if (xcb_connection_has_error(candidate)) {
            xcb_disconnect(candidate);
            return nullptr;
        }
        connection_ = candidate;
    }
    return connection_;
}

bool XDisplay::rootWindowReadable() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = liveConnection();
    if (!connection) return false;
    xcb_screen_t* screen = screenAt(connection, screenNumber_);
    if (!screen) return false;
    // One pixel with all planes is enough, since a refusal comes back as an error without a reply.
    auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, &error);
    bool readable = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return readable;
}

}  // namespace velmo::linux_desktop
