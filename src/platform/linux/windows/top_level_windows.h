#pragma once

// The desktop's top-level windows as the accessibility reader needs them: a
// toolkit that reports positions relative to its window needs the window's
// place, and a hit test needs the window in front at a point. The X server
// answers on X11; on Wayland only the compositor knows (GNOME Shell through
// the service's extension).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace velmo::linux_desktop {

struct TopLevelWindow {
    // The window's process; none when the window names none.
    std::optional<pid_t> pid;
    // Where it stands on the screen, decorations included.
    Rect frame;
    // Its title and where its own area stands (inside any decorations):
    // they tell one window of a process from another at the same place.
    std::string title;
    std::optional<Rect> clientFrame;
};

class TopLevelWindows {
public:
    virtual ~TopLevelWindows() = default;

    // The top-level window in front at a screen point; none when no window is there.
    virtual std::optional<TopLevelWindow> topLevelAt(int x, int y) = 0;

    // The popups (menus, tooltips) shown now, front first.
    virtual std::vector<TopLevelWindow> mappedPopups() = 0;

    // Where the process's window with this title and this size (as its
    // toolkit reports them) stands: the rectangle its toolkit's
    // window-relative positions start from.
    virtual std::optional<Rect> clientFrame(pid_t pid, const std::string& title, double width, double height) = 0;

    // Where the process's popup that holds a place given relative to it (a
    // menu item's, as its toolkit reports it) has its surface: the rectangle
    // a menu's window-relative positions start from. None where no popup
    // holds it, and where a menu's positions are the screen's.
    virtual std::optional<Rect> popupSurface(pid_t, const Rect&) { return std::nullopt; }

    // Whether every toolkit reports positions relative to its window, as
    // every toolkit does on Wayland, where no client knows where it stands.
    virtual bool positionsAreWindowRelative() const { return false; }
    // Every shown top-level window of the process in the screen's pixels, for
    // telling the scale its toolkit draws at; none where the desktop does
    // not say (a compositor places window-relative positions itself).
    virtual std::vector<Rect> processWindows(pid_t) { return {}; }
};

// A Wayland desktop whose compositor tells nobody where windows are: no
// window's place is known, so no position an application reports is taken
// for a screen position, and no window is known to be anywhere.
class UnknownTopLevelWindows final : public TopLevelWindows {
public:
    std::optional<TopLevelWindow> topLevelAt(int, int) override { return std::nullopt; }
    std::vector<TopLevelWindow> mappedPopups() override { return {}; }
    std::optional<Rect> clientFrame(pid_t, const std::string&, double, double) override { return std::nullopt; }
    bool positionsAreWindowRelative() const override { return true; }
};

}  // namespace velmo::linux_desktop
