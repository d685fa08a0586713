#pragma once

// Where a keysym lives on the person's keyboard (keyboard_layout.h), and a
// spare keycode bound to it when the active group types it nowhere.
//
// Only keycodes the map leaves empty are ever bound, and only while a
// request needs them: each request gives its bindings back once clients
// have had time to decode its last key, so the person's keyboard is as it
// was whenever the service is not typing.
//
// NOTE: clients decode a key event with the map they hold when they read the
// event, and toolkits fetch a changed map lazily, on the first key event that
// follows the change. Two things keep a rebound keycode from typing the
// wrong character: the new map is broadcast (MappingNotify, which every
// client has queued before any later input event) before the key is pressed,
// and a bound keycode keeps its keysym afterwards; spare keycodes are reused
// least recently used first, and one pressed a moment ago is rebound only
// after a pause that lets clients decode the earlier press.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/x11/input/keyboard_layout.h"
#include "platform/linux/x11/input/keysyms.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

class X11InputKeymap {
public:
    // Forgets the map; called when the server announces a new one.
    void invalidate() {
        symbols_.clear();
        layout_.invalidate();
    }
    // Reads the person's active group and locks, which may have changed
    // since the last request without any change of the map.
    void readPersonsState(xcb_connection_t* connection) { layout_.readState(connection); }

    // Reads pending events and forgets the map when it changed.
    void noteServerEvents(xcb_connection_t* connection);

    // The key that types the keysym in the active group, without rebinding
    // anything.
    std::optional<KeyStroke> find(xcb_connection_t* connection, Keysym keysym);

    // The key that types the keysym in the active group, else a spare
    // keycode bound to it.
    std::optional<KeyStroke> strokeFor(xcb_connection_t* connection, Keysym keysym);
    // For a shortcut: the key that carries the keysym in any group (as a
    // person presses it), else a spare keycode bound to it.
    std::optional<KeyStroke> shortcutStrokeFor(xcb_connection_t* connection, Keysym keysym);

    // Whether any keycode is bound now.
    bool holdsBindings() const { return !bindings_.empty(); }
    // Gives the bindings back once the last bound key had time to be
    // decoded by every client.
    void unbindWhenDecoded(xcb_connection_t* connection);

    // Spare keycodes belong to one connection's view of the map.
    void reset();

    // Gives the keycodes bound so far their empty mapping back.
    void unbindAll(xcb_connection_t* connection);

private:
    using Clock = std::chrono::steady_clock;

    struct Binding {
        std::uint8_t keycode = 0;
        Keysym keysym = 0;
        Clock::time_point lastUsed;
    };

    bool load(xcb_connection_t* connection);
    Keysym symbolAt(std::uint8_t keycode, std::size_t column) const;
    bool isUnmapped(std::uint8_t keycode) const;
    std::optional<std::uint8_t> spareKeycode();
    std::optional<KeyStroke> bound(xcb_connection_t* connection, Keysym keysym);
    bool bind(xcb_connection_t* connection, std::uint8_t keycode, Keysym keysym);
    void noteUsed(std::uint8_t keycode, Keysym keysym);

    std::vector<Keysym> symbols_;
    std::uint8_t minKeycode_ = 0;
    std::uint8_t maxKeycode_ = 0;
    std::size_t perKeycode_ = 0;
    std::vector<std::uint8_t> spareKeycodes_;
    std::vector<Binding> bindings_;  // least recently used first
    X11KeyboardLayout layout_;
};

}  // namespace velmo::linux_desktop
