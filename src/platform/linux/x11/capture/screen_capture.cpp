/*
 * Captures the root window, or a part of it, as PNG bytes and reports the root's size. A capture
 * runs in one direction: the requested region is clipped to whole pixels on screen, the server's
 * pixels are reordered to RGB, and GdkPixbuf scales and encodes them. Both public methods share
 * one connection and take the same mutex before using it. Failures come back as an empty optional.
 */
#include "platform/linux/x11/capture/screen_capture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/glib/handles.h"
#include "platform/linux/x11/xcb_reply.h"

namespace velmo::linux_desktop {

namespace {

// Whole root pixels from the top left corner. What onScreen returns for a given region is never
// empty and lies within the screen.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The region clipped to the screen; none when nothing of it is on screen.
std::optional<Area> onScreen(const std::optional<Rect>& region, int screenWidth, int screenHeight) {
    if (!region) return Area{0, 0, screenWidth, screenHeight};
    // Clamped as doubles first: a coordinate far outside int's range must not
    // be converted.
    auto clamp = [](double value, int limit) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined.
    if (!std::isfinite(region->origin.x) || !std::isfinite(region->origin.y) || !std::isfinite(region->size.width) || !std::isfinite(region->size.height)) {
        return std::nullopt;
    }
    // Edges round outwards so that partly covered pixels are kept: x 10.4 with width 5.2 gives
    // left 10 and right 16, six pixels.
    int left = clamp(std::floor(region->origin.x), screenWidth);
    int top = clamp(std::floor(region->origin.y), screenHeight);
    int right = clamp(std::ceil(region->origin.x + region->size.width), screenWidth);
    int bottom = clamp(std::ceil(region->origin.y + region->size.height), screenHeight);
    if (right <= left || bottom <= top) return std::nullopt;
    return Area{left, top, right - left, bottom - top};
}

// 24- and 32-bit TrueColor images arrive as little-endian BGRX pixels.
std::vector<guchar> rgbFromBgrx(const std::uint8_t* data, int width, int height) {
    // The cast comes first so that the product is computed in size_t rather than int.
    std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel) {
        rgb[pixel * 3] = data[pixel * 4 + 2];
        rgb[pixel * 3 + 1] = data[pixel * 4 + 1];
        rgb[pixel * 3 + 2] = data[pixel * 4];
    }
    return rgb;
}

}  // namespace

std::optional<CapturedImage> X11ScreenCapture::capturePng(const std::optional<Rect>& region, double scale) {
    // Written as a negation so that NaN is refused too.
    if (!(scale > 0) || scale > 1) return std::nullopt;
    std::vector<guchar> rgb;
    Area area;
    {
        // The lock ends with this block, so scaling and encoding don't hold up other callers.
        std::lock_guard lock(mutex_);
        xcb_connection_t* connection = connection_.live();
        if (!connection) return std::nullopt;
        xcb_window_t root = connection_.root();
        // Asked anew for each capture, as the screen may change size; the server refuses an image
        // request that reaches outside the root.
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
        if (!geometry) return std::nullopt;
        auto clipped = onScreen(region, geometry->width, geometry->height);
        if (!clipped) return std::nullopt;
        area = *clipped;
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(area.x), static_cast<int16_t>(area.y),
                          static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height), ~0u),
            nullptr));
        if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
        // rgbFromBgrx reads four bytes per pixel without checking bounds.
        if (xcb_get_image_data_length(image.get()) < area.width * area.height * 4) return std::nullopt;
        rgb = rgbFromBgrx(xcb_get_image_data(image.get()), area.width, area.height);
    }
    // The pixbuf borrows these pixels without copying, so rgb is declared outside the locked block
    // and must outlive it. Rows are packed, with no padding.
    GObjectHandle<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, area.width, area.height, area.width * 3, nullptr, nullptr));
    if (!pixbuf) return std::nullopt;
    // A 3-pixel side at scale 0.1 rounds to 0 and is raised to 1.
    int width = std::max(1, static_cast<int>(std::lround(area.width * scale)));
    int height = std::max(1, static_cast<int>(std::lround(area.height * scale)));
    if (width != area.width || height != area.height) pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
    // The bounds stay in unscaled screen pixels, while width and height are those of the PNG.
    CapturedImage captured{width, height, std::vector<std::uint8_t>(buffer, buffer + size),
                           Rect{{static_cast<double>(area.x), static_cast<double>(area.y)}, {static_cast<double>(area.width), static_cast<double>(area.height)}}};
    g_free(buffer);
    return captured;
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
