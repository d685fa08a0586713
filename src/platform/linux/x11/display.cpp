/*
 * Tests whether the screen can be captured by fetching a single root pixel under the mutex; a
 * refusal arrives as an error reply.
 */
#include "platform/linux/x11/display.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/xcb_reply.h"


namespace velmo::linux_desktop {

XDisplay::XDisplay() = default;

XDisplay::~XDisplay() = default;

bool XDisplay::rootWindowReadable() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return false;
    auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection, cookie, &error));
    // Owns the error from here on, so it is freed on return.
    XcbReply<xcb_generic_error_t> failure(error);
    return reply && !failure;
}

}  // namespace velmo::linux_desktop
