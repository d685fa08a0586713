#pragma once

// The screen as pictures on GNOME's Wayland desktop: the primary monitor's
// screen-cast stream of Mutter's, read through PipeWire. The stream is made
// at the first picture and kept, since its first frame takes a moment; a
// stream that ended is made again at the next.

#include <memory>
#include <mutex>

#include "platform/linux/wayland/gnome/capture/mutter_screen_cast.h"
#include "platform/linux/wayland/gnome/capture/pipewire_frames.h"
#include "platform/screen_capture.h"

namespace velmo::linux_desktop {

class ScreenCastCapture final : public ScreenCapture {
public:
    ~ScreenCastCapture() override;

    std::optional<CapturedImage> capturePng(const std::optional<Rect>& region, double scale) override;
    std::optional<Size> screenSize() override;

private:
    std::optional<BgrxFrame> frame();

    std::mutex mutex_;
    MutterScreenCast cast_;
    std::unique_ptr<PipeWireFrames> frames_;
};

}  // namespace velmo::linux_desktop
