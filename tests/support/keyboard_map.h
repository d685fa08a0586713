#pragma once

// The server's core keyboard map as any client reads it: every keycode's
// keysyms, trailing empty columns left out, so that two readings compare.

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace velmo::testing {

using KeyboardMap = std::vector<std::vector<xcb_keysym_t>>;

inline KeyboardMap keyboardMap(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    KeyboardMap rows;
    if (!reply) return rows;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    for (int row = 0; row < count; ++row) {
        std::vector<xcb_keysym_t> keysyms(symbols + row * reply->keysyms_per_keycode, symbols + (row + 1) * reply->keysyms_per_keycode);
        while (!keysyms.empty() && keysyms.back() == 0) keysyms.pop_back();
        rows.push_back(keysyms);
    }
    std::free(reply);
    return rows;
}

inline KeyboardMap keyboardMap() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    KeyboardMap rows = keyboardMap(connection);
    xcb_disconnect(connection);
    return rows;
}

}  // namespace velmo::testing
