#pragma once

// Where a keysym lives on the X keyboard map, and a spare keycode bound to
// it when it lives nowhere.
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

#include "platform/linux/x11/input/keysyms.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace velmo::linux_desktop {

struct KeyStroke {
    std::uint8_t keycode = 0;
    bool shifted = false;
};

class X11InputKeymap {
public:
    // Forgets the map; called when the server announces a new one.
    void invalidate() { symbols_.clear(); }

    // Reads pending events and forgets the map when it changed.
    void noteServerEvents(xcb_connection_t* connection);

    // The key on the current map, without rebinding anything.
    std::optional<KeyStroke> find(xcb_connection_t* connection, Keysym keysym);

    // The key on the map, else a spare keycode bound to the keysym.
    std::optional<KeyStroke> strokeFor(xcb_connection_t* connection, Keysym keysym);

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
    bool isLoneUnicodeBinding(std::uint8_t keycode) const;
    std::optional<std::uint8_t> spareKeycode();
    bool bind(xcb_connection_t* connection, std::uint8_t keycode, Keysym keysym);
    void noteUsed(std::uint8_t keycode, Keysym keysym);

    std::vector<Keysym> symbols_;
    std::uint8_t minKeycode_ = 0;
    std::uint8_t maxKeycode_ = 0;
    std::size_t perKeycode_ = 0;
    std::vector<std::uint8_t> spareKeycodes_;
    std::vector<Binding> bindings_;  // least recently used first
};

}  // namespace velmo::linux_desktop
