#pragma once

#include <memory>

#include "platform/linux/wayland/gnome/shell/shell_windows.h"
#include "platform/linux/windows/top_level_windows.h"

namespace velmo::linux_desktop {

// The top-level windows as GNOME Shell places them, for the accessibility
// reader on a Wayland session, where every toolkit reports positions
// relative to its own window.
class GnomeShellTopLevels final : public TopLevelWindows {
public:
    explicit GnomeShellTopLevels(std::shared_ptr<GnomeShellWindows> shell);

    // What the shell would give a click at the point: a window of an
    // application, else nothing (the shell's own chrome is no application's).
    std::optional<TopLevelWindow> topLevelAt(int x, int y) override;
    std::vector<TopLevelWindow> mappedPopups() override;
    std::optional<Rect> clientFrame(pid_t pid, const std::string& title, double width, double height) override;
    std::optional<Rect> popupSurface(pid_t pid, const Rect& placeInPopup) override;
    bool positionsAreWindowRelative() const override { return true; }

private:
    std::shared_ptr<GnomeShellWindows> shell_;
};

}  // namespace velmo::linux_desktop
