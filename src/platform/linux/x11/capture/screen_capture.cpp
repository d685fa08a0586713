#include "platform/linux/x11/capture/screen_capture.h"

#include <xcb/xcb.h>

#include "platform/linux/capture/png_picture.h"
#include "platform/linux/x11/xcb_reply.h"

namespace velmo::linux_desktop {

std::optional<CapturedImage> X11ScreenCapture::capturePng(const std::optional<Rect>& region, double scale) {
    if (!(scale > 0) || scale > 1) return std::nullopt;
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return std::nullopt;
    xcb_window_t root = connection_.root();
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
    if (!geometry) return std::nullopt;
    auto area = screenAreaOf(region, geometry->width, geometry->height);
    if (!area) return std::nullopt;
    // 24- and 32-bit TrueColor images arrive as little-endian BGRX pixels.
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area->x), static_cast<int16_t>(area->y),
                      static_cast<uint16_t>(area->width), static_cast<uint16_t>(area->height), ~0u),
        nullptr));
    if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
    if (xcb_get_image_data_length(image.get()) < area->width * area->height * 4) return std::nullopt;
    return pngOfBgrx(xcb_get_image_data(image.get()), static_cast<std::size_t>(area->width) * 4, *area, scale);
}

std::optional<Size> X11ScreenCapture::screenSize() {
    std::lock_guard lock(mutex_);
    xcb_connection_t* connection = connection_.live();
    if (!connection) return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, connection_.root()), nullptr));
    if (!geometry) return std::nullopt;
    return Size{static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
}

}  // namespace velmo::linux_desktop
