#include "platform/linux/linux_platform.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/linux/atspi/accessibility.h"
#include "platform/linux/atspi/bus.h"
#include "platform/linux/atspi/session_switch.h"
#include "platform/linux/glib/main_thread.h"
#include "platform/linux/gtk/harness_window.h"
#include "platform/linux/gtk/pasteboard.h"
#include "platform/linux/apps/workspace.h"
#include "platform/linux/recognition/text_engine.h"
#include "platform/linux/x11/input/event_posting.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/x11/monitors.h"
#include "platform/system_clock.h"

namespace velmo::linux_desktop {

namespace {

// GTK is needed for the clipboard and the built-in test window; without a
// display the service still serves everything else on a plain GLib loop.
void initialiseToolkitWhenDisplayed() {
    const char* display = std::getenv("DISPLAY");
    // The program name is what the accessibility bus and the window's class
    // call this process; without it GTK has no name to publish.
    g_set_prgname("velmo-computer-use-service");
    if (display && *display) (void)gtk_init_check(nullptr, nullptr);
}

// VELMO_OBSERVATION_MIRROR=off reads every observation afresh: the way to
// compare the two, and to leave the desktop's toolkits sending no events.
ObservationReads observationReadsSetting() {
    const char* setting = std::getenv("VELMO_OBSERVATION_MIRROR");
    return setting && std::string_view(setting) == "off" ? ObservationReads::fresh : ObservationReads::mirrored;
}

}  // namespace

std::unique_ptr<Platform> makeLinuxPlatform() {
    initialiseToolkitWhenDisplayed();
    auto platform = std::make_unique<Platform>();
    auto atspiBus = std::make_shared<AtspiBus>();
    platform->accessibility = std::make_unique<AtspiAccessibility>(atspiBus, observationReadsSetting());
    platform->events = std::make_unique<X11EventPosting>();
    platform->workspace = std::make_unique<LinuxWorkspace>(atspiBus);
    platform->textEngine = makeTesseractTextEngine();
    platform->mainThread = std::make_unique<GlibMainThread>();
    platform->pasteboard = std::make_unique<GtkPasteboard>(*platform->mainThread);
    platform->clock = std::make_unique<SystemClock>();
    platform->harnessWindow = std::make_unique<GtkHarnessWindow>();
    platform->monitors = std::make_unique<X11Monitors>();
    return platform;
}

std::vector<std::string> prepareSessionAccessibility() { return switchSessionAccessibilityOn(); }

}  // namespace velmo::linux_desktop
