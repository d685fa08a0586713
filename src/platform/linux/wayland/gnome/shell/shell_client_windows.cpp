#include "platform/linux/wayland/gnome/shell/shell_client_windows.h"

namespace velmo::linux_desktop {

GnomeShellClientWindows::GnomeShellClientWindows(std::shared_ptr<GnomeShellWindows> shell) : shell_(std::move(shell)) {}

std::vector<ClientWindow> GnomeShellClientWindows::clientWindows(WindowOrder order, WindowDetail detail) {
    auto windows = shell_->windows();
    return windows ? clientWindowsOf(std::move(*windows), order, detail) : std::vector<ClientWindow>{};
}

std::optional<pid_t> GnomeShellClientWindows::frontmostPid() {
    auto windows = shell_->windows();
    return windows ? focusedPid(*windows) : std::nullopt;
}

bool GnomeShellClientWindows::activate(WindowId window) { return shell_->activate(window); }

bool GnomeShellClientWindows::map(WindowId window) { return shell_->activate(window); }

}  // namespace velmo::linux_desktop
