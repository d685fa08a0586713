#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/harness_window.h"

namespace velmo::fake {

// The service's test window without a toolkit: it records what was asked of
// it, and a test decides whether a display is there to open it on and what
// opening it does to the rest of the fake desktop.
class FakeHarnessWindow final : public HarnessWindow {
public:
    // Without a display, open() answers false and runs no hook.
    void setDisplayAvailable(bool available);
    // Runs on every successful open, on the thread that opens the window.
    void setOpenHook(std::function<void()> hook);

    int opens() const;
    std::vector<HarnessControl> performedControls() const;
    std::optional<std::string> textInput() const;

    bool open() override;
    void perform(HarnessControl control) override;
    void setTextInput(const std::string& text) override;

private:
    mutable std::mutex mutex_;
    bool displayAvailable_ = true;
    std::function<void()> openHook_;
    int opens_ = 0;
    std::vector<HarnessControl> performed_;
    std::optional<std::string> textInput_;
};

}  // namespace velmo::fake
