#include "platform/linux/x11/input/keyboard_layout.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace velmo::linux_desktop {

namespace {

bool sameCharacter(xkb_keysym_t produced, Keysym wanted) {
    std::uint32_t character = xkb_keysym_to_utf32(produced);
    return character != 0 && character == xkb_keysym_to_utf32(wanted);
}

}  // namespace

void X11KeyboardLayout::Deleters::operator()(xkb_context* context) const { xkb_context_unref(context); }
void X11KeyboardLayout::Deleters::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
void X11KeyboardLayout::Deleters::operator()(xkb_state* state) const { xkb_state_unref(state); }

X11KeyboardLayout::X11KeyboardLayout() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

X11KeyboardLayout::~X11KeyboardLayout() = default;

void X11KeyboardLayout::invalidate() {
    keymap_.reset();
    scratch_.reset();
    stateRead_ = false;
}

void X11KeyboardLayout::forgetConnection() {
    invalidate();
    device_ = -1;
}

bool X11KeyboardLayout::load(xcb_connection_t* connection) {
    if (keymap_) return true;
    if (!context_) return false;
    if (device_ < 0) {
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         nullptr, nullptr, nullptr, nullptr)) {
            return false;
        }
        device_ = xkb_x11_get_core_keyboard_device_id(connection);
        if (device_ < 0) return false;
    }
    keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), connection, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap_) return false;
    scratch_.reset(xkb_state_new(keymap_.get()));
    stateRead_ = false;
    return scratch_ != nullptr;
}

bool X11KeyboardLayout::readState(xcb_connection_t* connection) {
    if (!load(connection)) return false;
    std::unique_ptr<xkb_state, Deleters> person(xkb_x11_state_new_from_device(keymap_.get(), connection, device_));
    if (!person) return false;
    group_ = xkb_state_serialize_layout(person.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    lockedModifiers_ = xkb_state_serialize_mods(person.get(), XKB_STATE_MODS_LOCKED);
    stateRead_ = true;
    return true;
}

// Plain before shifted, and the keysym itself before another keysym of the
// same character (a keypad digit types a digit too, but the main row's is
// what a person uses).
std::optional<KeyStroke> X11KeyboardLayout::producing(Keysym keysym, bool byCharacter) {
    xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_.get(), XKB_MOD_NAME_SHIFT);
    const std::array<bool, 2> levels = {false, true};
    for (bool shifted : levels) {
        xkb_mod_mask_t pressed = shifted && shift != XKB_MOD_INVALID ? xkb_mod_mask_t{1} << shift : 0;
        xkb_state_update_mask(scratch_.get(), pressed, 0, lockedModifiers_, 0, 0, group_);
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_.get()); keycode <= xkb_keymap_max_keycode(keymap_.get()) && keycode <= 255; ++keycode) {
            xkb_keysym_t produced = xkb_state_key_get_one_sym(scratch_.get(), keycode);
            if (produced == XKB_KEY_NoSymbol) continue;
            if (produced == keysym || (byCharacter && sameCharacter(produced, keysym))) return KeyStroke{static_cast<std::uint8_t>(keycode), shifted};
        }
    }
    return std::nullopt;
}

std::optional<KeyStroke> X11KeyboardLayout::typing(xcb_connection_t* connection, Keysym keysym) {
    if (!load(connection) || (!stateRead_ && !readState(connection))) return std::nullopt;
    if (auto exact = producing(keysym, false)) return exact;
    return producing(keysym, true);
}

std::optional<KeyStroke> X11KeyboardLayout::carrying(xcb_connection_t* connection, Keysym keysym) {
    if (!load(connection)) return std::nullopt;
    if (auto active = typing(connection, keysym); active && !active->shifted) return active;
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap_.get()); keycode <= xkb_keymap_max_keycode(keymap_.get()) && keycode <= 255; ++keycode) {
        for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts_for_key(keymap_.get(), keycode); ++group) {
            const xkb_keysym_t* symbols = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, group, 0, &symbols);
            if (count == 1 && symbols[0] == keysym) return KeyStroke{static_cast<std::uint8_t>(keycode), false};
        }
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
