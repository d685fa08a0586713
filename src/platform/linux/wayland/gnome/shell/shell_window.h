#pragma once

// The windows as GNOME Shell knows them, read through the service's own
// shell extension (tools/gnome-shell-extension): plain records, and the
// choices the accessibility reader needs made from them, apart from the bus.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/windows/client_windows.h"
#include "platform/linux/windows/top_level_windows.h"

namespace velmo::linux_desktop {

struct ShellWindow {
    std::uint64_t id = 0;  // Mutter's window id, stable while the window lives
    std::uint32_t sequence = 0;  // grows with each window the shell manages: the mapping order
    pid_t pid = 0;         // 0 when the client does not say
    std::string title;
    std::string type;    // Mutter's window type: "normal", "dialog", "popup_menu", ...
    std::string client;  // "wayland" or "x11" (Xwayland)
    std::string wmClass;
    // The GApplication id a GTK client names its window with (GTK 3 on
    // Wayland gives its program name as the window's class instead).
    std::string gtkApplicationId;
    // The frame rectangle (what the person sees as the window, without
    // client-side shadows) and the buffer rectangle (the whole surface).
    Rect frame;
    Rect buffer;
    bool focus = false;
    bool showing = false;  // mapped, not minimised, on the current workspace
    std::uint64_t transientFor = 0;  // the window a popup or dialog belongs to; 0 for none
};

// Where a window's toolkit-relative positions start, in screen pixels: GTK 3
// reports them from the buffer's corner (client-side shadows included), GTK 4
// from the frame's, and the size it gives its window equals that rectangle's.
// Among the process's showing windows the one with the title and such a
// size wins, then the title alone, then the size, the one in front first; a
// process with one window needs neither. None when the choice is not sure.
std::optional<Rect> windowOrigin(const std::vector<ShellWindow>& bottomFirst, pid_t pid, const std::string& title, double width, double height);

// The surface of the process's showing popup, the one in front first, whose
// area holds a place given from its corner (GTK 3 places a menu's items from
// the popup surface's corner); none when no popup holds it.
std::optional<Rect> popupSurfaceOf(const std::vector<ShellWindow>& bottomFirst, pid_t pid, const Rect& placeInPopup);

// The popups shown now (menus, combo lists, tooltips), front first.
std::vector<TopLevelWindow> popupsFrontFirst(const std::vector<ShellWindow>& bottomFirst);

// The window as the accessibility reader compares it with its own windows.
TopLevelWindow topLevelOf(const ShellWindow& window);

// The applications' windows as a task list shows them (no popups, none
// without a process), oldest first or the one in front first.
std::vector<ClientWindow> clientWindowsOf(std::vector<ShellWindow> bottomFirst, WindowOrder order, WindowDetail detail);

// The process of the window with the focus.
std::optional<pid_t> focusedPid(const std::vector<ShellWindow>& bottomFirst);

}  // namespace velmo::linux_desktop
