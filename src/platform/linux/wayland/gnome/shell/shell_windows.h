#pragma once

// The client of the service's GNOME Shell extension on the session bus
// (org.velmo.ShellWindows): the windows bottom to top, the window at a
// point, the pointer, activation, and setting the clipboard. Each question is one call on a
// private connection, so any request thread may ask.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/glib/handles.h"
#include "platform/linux/wayland/gnome/shell/shell_window.h"

namespace velmo::linux_desktop {

namespace shell_extension {
inline constexpr std::string_view uuid = "velmo-windows@velmo";
inline constexpr const char* busName = "org.velmo.ShellWindows";
inline constexpr const char* objectPath = "/org/velmo/ShellWindows";
inline constexpr const char* interfaceName = "org.velmo.ShellWindows";
}  // namespace shell_extension

// What the shell has at a point: a window, its own chrome (the top bar, the
// Overview, a shell menu), or nothing.
struct ShellPick {
    enum class Kind { window, shell, none } kind = Kind::none;
    std::uint64_t window = 0;
};

class GnomeShellWindows {
public:
    GnomeShellWindows();
    ~GnomeShellWindows();

    GnomeShellWindows(const GnomeShellWindows&) = delete;
    GnomeShellWindows& operator=(const GnomeShellWindows&) = delete;

    // Whether the extension answers now.
    bool answers();
    // Every window the shell shows or keeps, bottom first; none when the
    // extension does not answer.
    std::optional<std::vector<ShellWindow>> windows();
    std::optional<ShellPick> windowAt(int x, int y);
    std::optional<Point> pointer();
    // Brings the window forward and gives it the focus; false when the
    // shell knows no such window or does not answer.
    bool activate(std::uint64_t window);
    // Sets the desktop's clipboard to the text, or to the content as the
    // image type named; false when the shell did not take it.
    bool setClipboardText(const std::string& text);
    bool setClipboardContent(const std::string& mimeType, const std::vector<std::uint8_t>& content);

private:
    // The reply, or null when the connection or the call failed.
    VariantHandle call(const char* method, GVariant* parameters, const char* replyType);

    std::mutex mutex_;
    GObjectHandle<GDBusConnection> connection_;
};

// A window record from one a{sv} dictionary of the extension's answer.
ShellWindow shellWindowFrom(GVariant* dictionary);

}  // namespace velmo::linux_desktop
