#pragma once

// A picture of the screen from its pixels as the display keeps them
// (little-endian BGRX, 4 bytes a pixel), clipped to a region and scaled,
// as a PNG: the one encoding of the X server's and the compositor's pictures.

#include <cstdint>
#include <optional>

#include "platform/geometry.h"
#include "platform/screen_capture.h"

namespace velmo::linux_desktop {

struct PixelArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The region clipped to a screen of that size; the whole screen without a
// region; none when nothing of it is on the screen.
std::optional<PixelArea> screenAreaOf(const std::optional<Rect>& region, int screenWidth, int screenHeight);

// The area's pixels, the first at firstPixel and each row stride bytes after
// the one above, scaled by the factor (0 < scale <= 1) and encoded.
std::optional<CapturedImage> pngOfBgrx(const std::uint8_t* firstPixel, std::size_t stride, const PixelArea& area, double scale);

}  // namespace velmo::linux_desktop
