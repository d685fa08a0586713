#pragma once

// One remote-desktop session of Mutter's (org.gnome.Mutter.RemoteDesktop)
// held on a connection of its own, with the screen-cast stream of the
// primary monitor that absolute pointer motion is given in. Mutter ends the
// session when that connection closes, so a process that dies leaves
// nothing behind; a session that ended is made again at the next post.
// Mutter asks no one's permission for it.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

class RemoteDesktopSession {
public:
    RemoteDesktopSession();
    ~RemoteDesktopSession();

    RemoteDesktopSession(const RemoteDesktopSession&) = delete;
    RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;

    // Each is false when no session could be held or the call failed.
    bool movePointer(double x, double y);
    bool button(std::int32_t evdevButton, bool pressed);
    bool keysym(std::uint32_t keysym, bool pressed);

private:
    // Whether a started session is held, making one when none is.
    bool ensureStarted();
    bool sessionCall(const char* method, GVariant* parameters);
    void stop();

    std::mutex mutex_;
    GObjectHandle<GDBusConnection> connection_;
    std::string session_;
    std::string stream_;
};

}  // namespace velmo::linux_desktop
