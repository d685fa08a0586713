#include "platform/linux/x11/input/keymap.h"

#include <xcb/xcb.h>

#include "platform/linux/x11/input/requests.h"
#include "platform/linux/x11/xcb_reply.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

namespace velmo::linux_desktop {

namespace {

constexpr Keysym noSymbol = 0;

// Long enough for a toolkit to have read the earlier key event and fetched
// the map it needs to decode it.
constexpr std::chrono::milliseconds rebindPause{250};


}  // namespace

void X11InputKeymap::reset() {
    symbols_.clear();
    layout_.forgetConnection();
    spareKeycodes_.clear();
    bindings_.clear();
}

void X11InputKeymap::noteServerEvents(xcb_connection_t* connection) {
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
        bool mappingChanged = (event->response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
                              reinterpret_cast<xcb_mapping_notify_event_t*>(event.get())->request == XCB_MAPPING_KEYBOARD;
        if (mappingChanged) invalidate();
    }
}

bool X11InputKeymap::load(xcb_connection_t* connection) {
    if (!symbols_.empty()) return true;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode_ = setup->min_keycode;
    maxKeycode_ = setup->max_keycode;
    auto count = static_cast<std::uint8_t>(maxKeycode_ - minKeycode_ + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, minKeycode_, count), nullptr));
    if (!reply) return false;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    symbols_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    perKeycode_ = reply->keysyms_per_keycode;
    // Keycodes the map leaves empty, and the ones this request bound that
    // still carry the keysym they were given. A key that carries anything
    // is the person's, whatever it carries: a lone vendor or Unicode keysym
    // (Mute, Volume Up, a character of their own) looks like what a binding
    // leaves, and taking those overwrote the person's keys.
    std::vector<std::uint8_t> spare;
    for (int keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        auto code = static_cast<std::uint8_t>(keycode);
        bool ours = std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& binding) { return binding.keycode == code && symbolAt(code, 0) == binding.keysym; });
        if (isUnmapped(code) || ours) spare.push_back(code);
    }
    std::erase_if(bindings_, [&](const Binding& binding) { return std::find(spare.begin(), spare.end(), binding.keycode) == spare.end(); });
    spareKeycodes_ = std::move(spare);
    return !symbols_.empty();
}

Keysym X11InputKeymap::symbolAt(std::uint8_t keycode, std::size_t column) const {
    std::size_t index = static_cast<std::size_t>(keycode - minKeycode_) * perKeycode_ + column;
    return column < perKeycode_ && index < symbols_.size() ? symbols_[index] : noSymbol;
}

bool X11InputKeymap::isUnmapped(std::uint8_t keycode) const {
    for (std::size_t column = 0; column < perKeycode_; ++column) {
        if (symbolAt(keycode, column) != noSymbol) return false;
    }
    return true;
}

std::optional<KeyStroke> X11InputKeymap::find(xcb_connection_t* connection, Keysym keysym) {
    if (!load(connection)) return std::nullopt;
    return layout_.typing(connection, keysym);
}

std::optional<std::uint8_t> X11InputKeymap::spareKeycode() {
    for (std::uint8_t keycode : spareKeycodes_) {
        bool bound = std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& binding) { return binding.keycode == keycode; });
        if (!bound) return keycode;
    }
    if (bindings_.empty()) return std::nullopt;
    Binding oldest = bindings_.front();
    bindings_.erase(bindings_.begin());
    std::this_thread::sleep_until(oldest.lastUsed + rebindPause);
    return oldest.keycode;
}

// The change is checked with a round trip; by then the server has queued
// MappingNotify for every client, this connection's own included, which is
// read here so that it does not throw the updated map away again.
bool X11InputKeymap::bind(xcb_connection_t* connection, std::uint8_t keycode, Keysym keysym) {
    xcb_keysym_t symbol = keysym;
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, xcb_change_keyboard_mapping_checked(connection, 1, keycode, 1, &symbol)));
    if (error) return false;
    bindings_.push_back({keycode, keysym, Clock::now()});
    noteServerEvents(connection);
    // A connection that speaks XKB is not always sent the core map's
    // MappingNotify, so the map is read again whatever arrived.
    invalidate();
    if (load(connection) && symbolAt(keycode, 0) == keysym) return true;
    std::erase_if(bindings_, [&](const Binding& binding) { return binding.keycode == keycode; });
    return false;
}

// One request per run of neighbouring keycodes: every change makes each
// client (the window manager regrabs its keys) read the map again.
void X11InputKeymap::unbindAll(xcb_connection_t* connection) {
    std::vector<std::uint8_t> keycodes;
    for (const Binding& binding : bindings_) keycodes.push_back(binding.keycode);
    std::sort(keycodes.begin(), keycodes.end());
    std::vector<xcb_keysym_t> empty(keycodes.size(), noSymbol);
    for (std::size_t first = 0; first < keycodes.size();) {
        std::size_t end = first + 1;
        while (end < keycodes.size() && keycodes[end] == keycodes[end - 1] + 1) ++end;
        xcb_change_keyboard_mapping(connection, static_cast<std::uint8_t>(end - first), keycodes[first], 1, empty.data());
        first = end;
    }
    // Answered before anyone is told the map is back: the server orders
    // requests of different clients as it likes, and drops what a client
    // sent just before it went away when it sees the hang-up first.
    roundTrip(connection);
    reset();
}

// A spare keycode found already carrying the keysym (bound earlier by us or
// left bound by an earlier process) is recorded as used now, so that it is
// not rebound while a client may still be decoding this press.
void X11InputKeymap::noteUsed(std::uint8_t keycode, Keysym keysym) {
    if (std::find(spareKeycodes_.begin(), spareKeycodes_.end(), keycode) == spareKeycodes_.end()) return;
    std::erase_if(bindings_, [&](const Binding& binding) { return binding.keycode == keycode; });
    bindings_.push_back({keycode, keysym, Clock::now()});
}

std::optional<KeyStroke> X11InputKeymap::bound(xcb_connection_t* connection, Keysym keysym) {
    Keysym bindable = bindableKeysym(keysym);
    for (const Binding& binding : bindings_) {
        if (binding.keysym == bindable) {
            noteUsed(binding.keycode, bindable);
            return KeyStroke{binding.keycode, false};
        }
    }
    auto keycode = spareKeycode();
    if (!keycode || !bind(connection, *keycode, bindable)) return std::nullopt;
    return KeyStroke{*keycode, false};
}

std::optional<KeyStroke> X11InputKeymap::strokeFor(xcb_connection_t* connection, Keysym keysym) {
    if (auto found = find(connection, keysym)) {
        noteUsed(found->keycode, bindableKeysym(keysym));
        return found;
    }
    return bound(connection, keysym);
}

std::optional<KeyStroke> X11InputKeymap::shortcutStrokeFor(xcb_connection_t* connection, Keysym keysym) {
    if (!load(connection)) return std::nullopt;
    if (auto found = layout_.carrying(connection, keysym)) return found;
    return bound(connection, keysym);
}

void X11InputKeymap::unbindWhenDecoded(xcb_connection_t* connection) {
    if (bindings_.empty()) return;
    std::this_thread::sleep_until(bindings_.back().lastUsed + rebindPause);
    unbindAll(connection);
}

}  // namespace velmo::linux_desktop
