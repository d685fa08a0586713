#pragma once

// The screen for several sessions at once: one capture at a time, since the
// display connection under it is not for several threads.

#include <mutex>

#include "platform/screen_capture.h"

namespace velmo::mcp::http {

class SharedScreen final : public ScreenCapture {
public:
    explicit SharedScreen(ScreenCapture& screen) : screen_(screen) {}
    std::optional<CapturedImage> capturePng(const std::optional<Rect>& region, double scale) override {
        std::lock_guard lock(mutex_);
        return screen_.capturePng(region, scale);
    }
    std::optional<Size> screenSize() override {
        std::lock_guard lock(mutex_);
        return screen_.screenSize();
    }

private:
    ScreenCapture& screen_;
    std::mutex mutex_;
};

}  // namespace velmo::mcp::http
