#pragma once

// What each key types in the person's keyboard layout, read through XKB:
// every group (layout) and level, and the group and locked modifiers
// (Caps Lock, Num Lock) the person has at the moment.
//
// NOTE: the core keyboard map lists the first group's two levels first and
// says nothing of which group is active, so a key found there types another
// script while a second group is active (Latin letters arrived as Cyrillic
// on "us,ru" with Russian active). Keys are looked up in the active group,
// with the locks applied, as they would type now.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/x11/input/keysyms.h"

typedef struct xcb_connection_t xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace velmo::linux_desktop {

struct KeyStroke {
    std::uint8_t keycode = 0;
    bool shifted = false;
};

class X11KeyboardLayout {
public:
    X11KeyboardLayout();
    ~X11KeyboardLayout();
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    // Forgets the map; the next look-up reads it again.
    void invalidate();
    // Forgets the connection as well: XKB is set up per connection, so a
    // new one must be told again that this client speaks it.
    void forgetConnection();
    // Reads the person's group and locks again, which change without any
    // change of the map.
    bool readState(xcb_connection_t* connection);

    // The key, plain or with Shift, that types the keysym (or the same
    // character under another keysym) in the active group now.
    std::optional<KeyStroke> typing(xcb_connection_t* connection, Keysym keysym);
    // The key that carries the keysym on its first level in any group: what
    // a person presses with Control for a shortcut, which toolkits match in
    // every group of the key.
    std::optional<KeyStroke> carrying(xcb_connection_t* connection, Keysym keysym);

private:
    bool load(xcb_connection_t* connection);
    std::optional<KeyStroke> producing(Keysym keysym, bool byCharacter);

    struct Deleters {
        void operator()(xkb_context* context) const;
        void operator()(xkb_keymap* keymap) const;
        void operator()(xkb_state* state) const;
    };
    std::unique_ptr<xkb_context, Deleters> context_;
    std::unique_ptr<xkb_keymap, Deleters> keymap_;
    std::unique_ptr<xkb_state, Deleters> scratch_;
    std::int32_t device_ = -1;
    std::uint32_t group_ = 0;
    std::uint32_t lockedModifiers_ = 0;
    bool stateRead_ = false;
};

}  // namespace velmo::linux_desktop
