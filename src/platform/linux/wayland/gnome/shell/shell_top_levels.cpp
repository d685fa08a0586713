#include "platform/linux/wayland/gnome/shell/shell_top_levels.h"

#include <algorithm>

namespace velmo::linux_desktop {

GnomeShellTopLevels::GnomeShellTopLevels(std::shared_ptr<GnomeShellWindows> shell) : shell_(std::move(shell)) {}

std::optional<TopLevelWindow> GnomeShellTopLevels::topLevelAt(int x, int y) {
    auto pick = shell_->windowAt(x, y);
    if (!pick || pick->kind != ShellPick::Kind::window) return std::nullopt;
    auto windows = shell_->windows();
    if (!windows) return std::nullopt;
    auto picked = std::find_if(windows->begin(), windows->end(), [&](const ShellWindow& window) { return window.id == pick->window; });
    if (picked == windows->end()) return std::nullopt;
    return topLevelOf(*picked);
}

std::vector<TopLevelWindow> GnomeShellTopLevels::mappedPopups() {
    auto windows = shell_->windows();
    return windows ? popupsFrontFirst(*windows) : std::vector<TopLevelWindow>{};
}

std::optional<Rect> GnomeShellTopLevels::clientFrame(pid_t pid, const std::string& title, double width, double height) {
    auto windows = shell_->windows();
    if (!windows) return std::nullopt;
    return windowOrigin(*windows, pid, title, width, height);
}

std::optional<Rect> GnomeShellTopLevels::popupSurface(pid_t pid, const Rect& placeInPopup) {
    auto windows = shell_->windows();
    if (!windows) return std::nullopt;
    return popupSurfaceOf(*windows, pid, placeInPopup);
}

}  // namespace velmo::linux_desktop
