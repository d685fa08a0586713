#pragma once

// What the X server holds down, asked on a connection of the test's own.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velmo::testing {

// The buttons in the pointer's state and every key of the keymap.
class HeldInput {
public:
    HeldInput() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~HeldInput() { xcb_disconnect(connection_); }
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // Buttons 1 to 5, as the pointer's mask has them.
    std::vector<int> buttonsDown() {
        std::vector<int> down;
        auto* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root()), nullptr);
        if (!pointer) return {-1};
        for (int button = 1; button <= 5; ++button) {
            if (pointer->mask & (XCB_BUTTON_MASK_1 << (button - 1))) down.push_back(button);
        }
        std::free(pointer);
        return down;
    }

    std::vector<int> keycodesDown() {
        std::vector<int> down;
        auto* keymap = xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
        if (!keymap) return {-1};
        for (int keycode = 8; keycode < 256; ++keycode) {
            if (keymap->keys[keycode / 8] & (1 << (keycode % 8))) down.push_back(keycode);
        }
        std::free(keymap);
        return down;
    }

    // Lets go of what a failing test left down, so that later tests on the
    // same desktop do not inherit it.
    void releaseAll() {
        for (int button : buttonsDown()) {
            if (button > 0) xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, root(), 0, 0, 0);
        }
        for (int keycode : keycodesDown()) {
            if (keycode > 0) xcb_test_fake_input(connection_, XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode), XCB_CURRENT_TIME, root(), 0, 0, 0);
        }
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

    xcb_connection_t* connection_;
};

}  // namespace velmo::testing
