#include "platform/linux/wayland/gnome/shell/shell_window.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmo::linux_desktop {

namespace {

constexpr std::array<std::string_view, 6> popupTypes{"dropdown_menu", "popup_menu", "combo", "tooltip", "menu", "notification"};

bool isPopup(const ShellWindow& window) {
    return std::find(popupTypes.begin(), popupTypes.end(), window.type) != popupTypes.end();
}

bool sized(const Rect& rect, double width, double height) { return rect.size.width == width && rect.size.height == height; }

}  // namespace

std::optional<Rect> windowOrigin(const std::vector<ShellWindow>& bottomFirst, pid_t pid, const std::string& title, double width, double height) {
    std::optional<Rect> best;
    int bestScore = -1;
    int windows = 0;
    for (auto window = bottomFirst.rbegin(); window != bottomFirst.rend(); ++window) {
        if (window->pid != pid || !window->showing) continue;
        ++windows;
        // A size that fits neither rectangle leaves the frame: GTK 4 and
        // most toolkits start from it.
        bool bufferSized = sized(window->buffer, width, height) && !sized(window->frame, width, height);
        const Rect& origin = bufferSized ? window->buffer : window->frame;
        int score = (window->title == title ? 2 : 0) + (sized(origin, width, height) ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = origin;
        }
    }
    if (bestScore <= 0 && windows > 1) return std::nullopt;
    return best;
}

std::optional<Rect> popupSurfaceOf(const std::vector<ShellWindow>& bottomFirst, pid_t pid, const Rect& placeInPopup) {
    for (auto window = bottomFirst.rbegin(); window != bottomFirst.rend(); ++window) {
        if (window->pid != pid || !window->showing || !isPopup(*window)) continue;
        Rect area{{0, 0}, window->buffer.size};
        if (placeInPopup.size.width > 0 && contains(area, placeInPopup.origin) &&
            placeInPopup.origin.x + placeInPopup.size.width <= area.size.width && placeInPopup.origin.y + placeInPopup.size.height <= area.size.height) {
            return window->buffer;
        }
    }
    return std::nullopt;
}

std::vector<TopLevelWindow> popupsFrontFirst(const std::vector<ShellWindow>& bottomFirst) {
    std::vector<TopLevelWindow> popups;
    for (auto window = bottomFirst.rbegin(); window != bottomFirst.rend(); ++window) {
        if (window->showing && isPopup(*window)) popups.push_back(topLevelOf(*window));
    }
    return popups;
}

TopLevelWindow topLevelOf(const ShellWindow& window) {
    std::optional<pid_t> pid;
    if (window.pid > 0) pid = window.pid;
    // The whole surface, and inside it the window a person sees: a toolkit
    // reports its window as one or the other.
    return {pid, window.buffer, window.title, window.frame};
}

std::vector<ClientWindow> clientWindowsOf(std::vector<ShellWindow> bottomFirst, WindowOrder order, WindowDetail detail) {
    std::erase_if(bottomFirst, [](const ShellWindow& window) { return window.pid <= 0 || isPopup(window); });
    if (order == WindowOrder::mapping) {
        std::stable_sort(bottomFirst.begin(), bottomFirst.end(), [](const ShellWindow& a, const ShellWindow& b) { return a.sequence < b.sequence; });
    } else {
        std::reverse(bottomFirst.begin(), bottomFirst.end());
    }
    std::vector<ClientWindow> windows;
    windows.reserve(bottomFirst.size());
    for (auto& window : bottomFirst) {
        std::optional<std::string> appId;
        if (!window.wmClass.empty()) appId = window.wmClass;
        // The GApplication's id stands as the instance name, so that an entry
        // named after it claims the window whatever its class (gnome-terminal's
        // server is "gnome-terminal-server" but runs org.gnome.Terminal).
        std::optional<std::string> instance = window.gtkApplicationId.empty() ? appId : std::optional<std::string>(window.gtkApplicationId);
        std::optional<std::string> title;
        if (detail == WindowDetail::withTitles) title = std::move(window.title);
        windows.push_back({window.id, window.pid, instance, appId, std::move(title)});
    }
    return windows;
}

std::optional<pid_t> focusedPid(const std::vector<ShellWindow>& bottomFirst) {
    for (const auto& window : bottomFirst) {
        if (window.focus && window.pid > 0) return window.pid;
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
