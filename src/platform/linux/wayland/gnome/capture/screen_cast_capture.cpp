#include "platform/linux/wayland/gnome/capture/screen_cast_capture.h"

#include "platform/linux/capture/png_picture.h"

namespace velmo::linux_desktop {

namespace {

// Mutter sends a new stream's first frame at its next paint, within a frame
// or two of the stream's start on an idle desktop.
constexpr std::chrono::milliseconds firstFrameLimit{2000};

}  // namespace

ScreenCastCapture::~ScreenCastCapture() {
    std::lock_guard lock(mutex_);
    frames_.reset();
    cast_.stop();
}

std::optional<BgrxFrame> ScreenCastCapture::frame() {
    std::lock_guard lock(mutex_);
    if (frames_ && frames_->ended()) {
        frames_.reset();
        cast_.stop();
    }
    if (!frames_) {
        auto node = cast_.streamNode();
        if (!node) return std::nullopt;
        frames_ = PipeWireFrames::connect(*node);
        if (!frames_) {
            cast_.stop();
            return std::nullopt;
        }
    }
    return frames_->lastFrame(firstFrameLimit);
}

std::optional<CapturedImage> ScreenCastCapture::capturePng(const std::optional<Rect>& region, double scale) {
    if (!(scale > 0) || scale > 1) return std::nullopt;
    auto shown = frame();
    if (!shown) return std::nullopt;
    auto area = screenAreaOf(region, shown->width, shown->height);
    if (!area) return std::nullopt;
    const std::uint8_t* first = shown->pixels.data() + static_cast<std::size_t>(area->y) * shown->stride + static_cast<std::size_t>(area->x) * 4;
    return pngOfBgrx(first, shown->stride, *area, scale);
}

std::optional<Size> ScreenCastCapture::screenSize() {
    auto shown = frame();
    if (!shown) return std::nullopt;
    return Size{static_cast<double>(shown->width), static_cast<double>(shown->height)};
}

}  // namespace velmo::linux_desktop
