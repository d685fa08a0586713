/*
 * Hands out one XCB connection and keeps the extension flags in step with it. live() compares the
 * connection's generation with the one last negotiated and queries the server again only when they
 * differ, so callers must call live() before they read the flags.
 */
#include "platform/linux/x11/input/connection.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>


#include "platform/linux/x11/xcb_reply.h"

namespace velmo::linux_desktop {

namespace {

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

}  // namespace

xcb_connection_t* X11InputConnection::live() {
    xcb_connection_t* connection = connection_.live();
    if (!connection) {
        hasXTest_ = hasXInput2_ = hasSync_ = false;
        return nullptr;
    }
    if (negotiated_ != connection_.generation()) {
        negotiateExtensions(connection);
        negotiated_ = connection_.generation();
    }
    return connection;
}

// XInput 2 requests are refused until the client has stated its version,
// and SYNC counters until the extension is initialised.
void X11InputConnection::negotiateExtensions(xcb_connection_t* connection) {
    hasXTest_ = extensionPresent(connection, &xcb_test_id);
    // Cleared first, so that a failed reply leaves an extension off instead of keeping the earlier
    // connection's answer.
    hasXInput2_ = hasSync_ = false;
    if (extensionPresent(connection, &xcb_input_id)) {
        XcbReply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 0), nullptr));
        // The server may answer with a lower version than the 2.0 asked for, so the reply decides.
        hasXInput2_ = version && version->major_version >= 2;
    }
    if (extensionPresent(connection, &xcb_sync_id)) {
        XcbReply<xcb_sync_initialize_reply_t> sync(xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr));
        hasSync_ = sync != nullptr;
    }
}

}  // namespace velmo::linux_desktop
