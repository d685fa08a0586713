#include "platform/linux/linux_platform.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/transport/bus.h"
#include "platform/linux/atspi/facade/session_switch.h"
#include "platform/linux/glib/main_thread.h"
#include "platform/linux/gtk/harness_window.h"
#include "platform/linux/gtk/pasteboard.h"
#include "platform/linux/apps/workspace.h"
#include "platform/linux/recognition/text_engine.h"
#include "platform/linux/x11/input/event_posting.h"
#include "platform/linux/x11/display.h"
#include "platform/linux/wayland/gnome/idle/compositor_idle_posting.h"
#include "platform/linux/wayland/gnome/input/remote_desktop_posting.h"
#include "platform/linux/wayland/gnome/session/session_facts.h"
#include "platform/linux/wayland/gnome/shell/shell_client_windows.h"
#include "platform/linux/wayland/gnome/shell/shell_pasteboard.h"
#include "platform/linux/wayland/gnome/shell/shell_top_levels.h"
#include "platform/linux/x11/monitors.h"
#include "platform/system_clock.h"

namespace velmo::linux_desktop {

namespace {

// GTK is needed for the clipboard and the built-in test window; without a
// display the service still serves everything else on a plain GLib loop.
void initialiseToolkitWhenDisplayed() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) display = std::getenv("WAYLAND_DISPLAY");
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

DesktopBackendChoice& chosenBackend() {
    static DesktopBackendChoice choice;
    return choice;
}

// The windows and input as the chosen backend has them: null for the X server's.
struct BackendPieces {
    std::unique_ptr<TopLevelWindows> topLevels;
    std::unique_ptr<ClientWindowList> clients;
    std::unique_ptr<EventPosting> events;
    std::shared_ptr<GnomeShellWindows> shell;
};

BackendPieces piecesFor(DesktopBackend backend) {
    switch (backend) {
    case DesktopBackend::x11: return {};
    case DesktopBackend::gnomeWayland: {
        auto shell = std::make_shared<GnomeShellWindows>();
        return {std::make_unique<GnomeShellTopLevels>(shell), std::make_unique<GnomeShellClientWindows>(shell),
                std::make_unique<CompositorIdlePosting>(std::make_unique<RemoteDesktopPosting>(std::make_shared<GnomeShellClientWindows>(shell),
                                                                                         [shell] { return shell->pointer(); })),
                shell};
    }
    case DesktopBackend::unservedWayland: return {std::make_unique<UnknownTopLevelWindows>(), std::make_unique<UnlistedClientWindows>(), nullptr, nullptr};
    }
    return {};
}

}  // namespace

std::unique_ptr<Platform> makeLinuxPlatform() {
    initialiseToolkitWhenDisplayed();
    chosenBackend() = chooseDesktopBackend(readDesktopSessionFacts());
    auto platform = std::make_unique<Platform>();
    auto atspiBus = std::make_shared<AtspiBus>();
    auto pieces = piecesFor(chosenBackend().backend);
    platform->accessibility = std::make_unique<AtspiAccessibility>(atspiBus, observationReadsSetting(), std::move(pieces.topLevels));
    platform->events = pieces.events ? std::move(pieces.events) : std::make_unique<X11EventPosting>();
    platform->workspace = std::make_unique<LinuxWorkspace>(atspiBus, std::move(pieces.clients));
    platform->textEngine = makeTesseractTextEngine();
    platform->mainThread = std::make_unique<GlibMainThread>();
    platform->pasteboard = std::make_unique<GtkPasteboard>(*platform->mainThread);
    if (pieces.shell) platform->pasteboard = std::make_unique<ShellPasteboard>(pieces.shell, std::move(platform->pasteboard));
    platform->clock = std::make_unique<SystemClock>();
    platform->harnessWindow = std::make_unique<GtkHarnessWindow>();
    platform->monitors = std::make_unique<X11Monitors>();
    return platform;
}

std::vector<std::string> prepareSessionAccessibility() { return switchSessionAccessibilityOn(); }

DesktopServed desktopServed() {
    const auto& choice = chosenBackend();
    switch (choice.backend) {
    case DesktopBackend::x11: return {};
    case DesktopBackend::gnomeWayland: return {choice.description, std::nullopt};
    case DesktopBackend::unservedWayland: return {choice.description, choice.description};
    }
    return {};
}

}  // namespace velmo::linux_desktop
