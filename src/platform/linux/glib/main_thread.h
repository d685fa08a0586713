#pragma once

#include <thread>

#include "platform/main_thread.h"

namespace velmo::linux_desktop {

// The GLib main loop on the thread that created this object. GTK, when it is
// initialised, runs on the same default context, so GUI work and work handed
// over by request threads share one loop.
class GlibMainThread final : public MainThread {
public:
    GlibMainThread();

    bool isCurrent() override;
    void post(std::function<void()> work) override;
    void runLoop() override;

private:
    std::thread::id mainThreadId_;
};

}  // namespace velmo::linux_desktop
