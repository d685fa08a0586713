#pragma once

#include <memory>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/event_posting.h"
#include "platform/harness_window.h"
#include "platform/main_thread.h"
#include "platform/monitors.h"
#include "platform/pasteboard.h"
#include "platform/text_engine.h"
#include "platform/workspace.h"

namespace velmo {

// Every platform service the logic reaches. One instance is installed per
// process at start-up (the real desktop in the service, the fake one in
// tests); executors reach the desktop only through it.
struct Platform {
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<EventPosting> events;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<TextEngine> textEngine;
    std::unique_ptr<MainThread> mainThread;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<HarnessWindow> harnessWindow;
    std::unique_ptr<Monitors> monitors;  // none: the screen is one monitor
};

// Replaces the installed platform. Only start-up and tests call it, while no
// request is in flight.
void installPlatform(std::unique_ptr<Platform> platform);

Platform& platform();

}  // namespace velmo
