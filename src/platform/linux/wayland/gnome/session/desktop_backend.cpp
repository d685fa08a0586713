#include "platform/linux/wayland/gnome/session/desktop_backend.h"

#include <array>
#include <utility>

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view extensionUuid = "velmo-windows@velmo";
constexpr std::string_view loginNote = "GNOME Shell finds a newly installed extension only when it starts: log out and in again";

std::string extensionNamed() { return "the service's GNOME Shell extension " + std::string(extensionUuid); }

// What the shell's state of the extension means for the person who has to act.
constexpr std::array<std::pair<ShellExtensionState, std::string_view>, 6> stateShortfalls{{
    {ShellExtensionState::disabled, "is installed but not enabled: run scripts/install-gnome-extension, or gnome-extensions enable "},
    {ShellExtensionState::initialized, "is installed but not enabled: run scripts/install-gnome-extension, or gnome-extensions enable "},
    {ShellExtensionState::error, "failed in GNOME Shell (its log, journalctl --user -b, says why) for "},
    {ShellExtensionState::outOfDate, "does not support this version of GNOME Shell: "},
    {ShellExtensionState::downloading, "is still being installed: "},
    {ShellExtensionState::uninstalled, "was removed: run scripts/install-gnome-extension and log in again for "},
}};

std::string shortfallOfExtension(const DesktopSessionFacts& facts) {
    if (!facts.extensionState) {
        if (!facts.extensionInstalled) return "is not installed: run scripts/install-gnome-extension; " + std::string(loginNote);
        return "is installed but this GNOME Shell started before it was; " + std::string(loginNote);
    }
    for (const auto& [state, shortfall] : stateShortfalls) {
        if (static_cast<int>(state) == *facts.extensionState) return std::string(shortfall) + std::string(extensionUuid);
    }
    return "is enabled but does not answer on the session bus";
}

std::string waylandSessionNamed(const DesktopSessionFacts& facts) {
    return "a Wayland session" + (facts.waylandDisplay.empty() ? std::string() : " (" + facts.waylandDisplay + ")");
}

}  // namespace

bool isWaylandSession(std::string_view sessionType, std::string_view waylandDisplay) {
    if (sessionType == "wayland") return true;
    if (sessionType == "x11") return false;
    return !waylandDisplay.empty();
}

DesktopBackendChoice chooseDesktopBackend(const DesktopSessionFacts& facts) {
    if (!facts.wayland) return {DesktopBackend::x11, "X11"};
    if (!facts.gnomeShell) {
        return {DesktopBackend::unservedWayland,
                "The desktop is " + waylandSessionNamed(facts) +
                    " whose compositor is not GNOME Shell: on Wayland the service can place windows and elements and act on them only under "
                    "GNOME Shell with " + extensionNamed() + "."};
    }
    if (facts.extensionAnswers) return {DesktopBackend::gnomeWayland, "GNOME Shell on " + waylandSessionNamed(facts) + ", through " + extensionNamed()};
    return {DesktopBackend::unservedWayland, "The desktop is GNOME Shell on " + waylandSessionNamed(facts) + ", but " + extensionNamed() + " " +
                                                 shortfallOfExtension(facts) +
                                                 "; until it runs the service cannot place windows and elements or act on them."};
}

}  // namespace velmo::linux_desktop
