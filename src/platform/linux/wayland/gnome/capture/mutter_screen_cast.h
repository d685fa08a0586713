#pragma once

// A screen-cast session of Mutter's (org.gnome.Mutter.ScreenCast) recording
// the primary monitor, held on a connection of its own: Mutter ends the
// session when that connection closes. Its stream is a PipeWire node, named
// once the session starts. Mutter asks no one's permission for it.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

class MutterScreenCast {
public:
    MutterScreenCast() = default;
    ~MutterScreenCast();

    MutterScreenCast(const MutterScreenCast&) = delete;
    MutterScreenCast& operator=(const MutterScreenCast&) = delete;

    // The PipeWire node of the started session's stream, starting one when
    // none is held (or the one held ended with its connection); none when
    // Mutter did not give one.
    std::optional<std::uint32_t> streamNode();

    // Ends the session held, so that the next streamNode starts another.
    void stop();

private:
    std::optional<std::uint32_t> started();

    GObjectHandle<GDBusConnection> connection_;
    std::string session_;
    std::optional<std::uint32_t> node_;
};

}  // namespace velmo::linux_desktop
