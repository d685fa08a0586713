#include "platform/linux/capture/png_picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

std::vector<guchar> rgbFromBgrx(const std::uint8_t* firstPixel, std::size_t stride, int width, int height) {
    std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        const std::uint8_t* source = firstPixel + row * stride;
        guchar* target = rgb.data() + row * static_cast<std::size_t>(width) * 3;
        for (std::size_t column = 0; column < static_cast<std::size_t>(width); ++column) {
            target[column * 3] = source[column * 4 + 2];
            target[column * 3 + 1] = source[column * 4 + 1];
            target[column * 3 + 2] = source[column * 4];
        }
    }
    return rgb;
}

}  // namespace

std::optional<PixelArea> screenAreaOf(const std::optional<Rect>& region, int screenWidth, int screenHeight) {
    if (!region) return PixelArea{0, 0, screenWidth, screenHeight};
    // Clamped as doubles first: a coordinate far outside int's range must not
    // be converted.
    auto clamp = [](double value, int limit) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
    if (!std::isfinite(region->origin.x) || !std::isfinite(region->origin.y) || !std::isfinite(region->size.width) || !std::isfinite(region->size.height)) {
        return std::nullopt;
    }
    int left = clamp(std::floor(region->origin.x), screenWidth);
    int top = clamp(std::floor(region->origin.y), screenHeight);
    int right = clamp(std::ceil(region->origin.x + region->size.width), screenWidth);
    int bottom = clamp(std::ceil(region->origin.y + region->size.height), screenHeight);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelArea{left, top, right - left, bottom - top};
}

std::optional<CapturedImage> pngOfBgrx(const std::uint8_t* firstPixel, std::size_t stride, const PixelArea& area, double scale) {
    if (!(scale > 0) || scale > 1 || area.width <= 0 || area.height <= 0) return std::nullopt;
    std::vector<guchar> rgb = rgbFromBgrx(firstPixel, stride, area.width, area.height);
    GObjectHandle<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, area.width, area.height, area.width * 3, nullptr, nullptr));
    if (!pixbuf) return std::nullopt;
    int width = std::max(1, static_cast<int>(std::lround(area.width * scale)));
    int height = std::max(1, static_cast<int>(std::lround(area.height * scale)));
    if (width != area.width || height != area.height) pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
    CapturedImage captured{width, height, std::vector<std::uint8_t>(buffer, buffer + size),
                           Rect{{static_cast<double>(area.x), static_cast<double>(area.y)}, {static_cast<double>(area.width), static_cast<double>(area.height)}}};
    g_free(buffer);
    return captured;
}

}  // namespace velmo::linux_desktop
