#pragma once

// The X display's root window read with XCB and encoded by GdkPixbuf.

#include <memory>
#include <mutex>

#include "platform/linux/x11/xcb_connection.h"
#include "platform/screen_capture.h"

namespace velmo::linux_desktop {

class X11ScreenCapture final : public ScreenCapture {
public:
    std::optional<CapturedImage> capturePng(const std::optional<Rect>& region, double scale) override;
    std::optional<Size> screenSize() override;

private:
    std::mutex mutex_;
    XcbConnection connection_;
};

}  // namespace velmo::linux_desktop
