#pragma once

// Reading what the screen shows, as a PNG. A platform service of its own:
// a client of the service that needs only pictures of the screen (the MCP
// server) links this and nothing of accessibility or input.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace velmo {

struct CapturedImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> png;
    Rect area;  // the part of the screen the image shows, before scaling
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // The screen, or the part of the region that lies on it, scaled by the
    // factor (0 < scale <= 1). Absent without a display, or when the region
    // misses the screen.
    virtual std::optional<CapturedImage> capturePng(const std::optional<Rect>& region, double scale) = 0;

    // The screen's size, absent without a display.
    virtual std::optional<Size> screenSize() = 0;
};

}  // namespace velmo
