#pragma once

// Running applications on a Linux desktop: the processes that own a
// top-level X window (_NET_WM_PID) or an application on the accessibility
// bus, one record per process, named from their desktop entries.

#include <memory>

#include "platform/linux/atspi/transport/bus.h"
#include "platform/linux/x11/client_windows.h"
#include "platform/workspace.h"

namespace velmo::linux_desktop {

class LinuxWorkspace final : public Workspace {
public:
    // The windows come from the X server unless others are given (the
    // compositor's, on Wayland).
    explicit LinuxWorkspace(std::shared_ptr<AtspiBus> bus, std::unique_ptr<ClientWindowList> windows = nullptr);

    // Window owners first, in the window manager's order, then the
    // accessibility bus's applications that have no window.
    std::vector<RunningApplication> runningApplications() override;
    std::optional<pid_t> frontmostApplicationPid() override;
    // Brings the process's window that was last in front back to the front,
    // un-minimising it, as a click on the application in a task list does.
    bool activate(pid_t pid) override;
    // Maps every minimised window of the process again.
    bool unhide(pid_t pid) override;

    // The XDG application folders and their desktop entries (desktop_launcher, entry_files).
    std::vector<std::string> applicationDirectories() override;
    std::vector<InstalledApplication> installedApplications(const std::string& directory) override;
    std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) override;
    LaunchOutcome launchApplication(const std::string& path) override;
    // GLib applications' exported "new-window" and its kin (application_actions).
    bool activateNewWindowAction(pid_t pid) override;
    bool isRunning(pid_t pid) override;
    // The window manager's client windows with their titles.
    std::vector<DesktopWindow> desktopWindows() override;

private:
    std::vector<ClientWindow> windowsOf(pid_t pid);

    std::shared_ptr<AtspiBus> bus_;
    std::unique_ptr<ClientWindowList> windows_;
};

// The service's own record, built from its own process without asking the
// display or the bus for it.
RunningApplication currentApplication();

}  // namespace velmo::linux_desktop
