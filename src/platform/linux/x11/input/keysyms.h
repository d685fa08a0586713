#pragma once

// Pure translations from the protocol's keys and text to X keysyms; no
// display needed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmo::linux_desktop {

using Keysym = std::uint32_t;

inline constexpr Keysym shiftKeysym = 0xffe1;    // Shift_L
inline constexpr Keysym controlKeysym = 0xffe3;  // Control_L

// The keys of platform/virtual_keys.h: the letters, Return, Escape, Tab,
// Backspace, Delete, Home, End, Page Up and Down, F2 and the arrows;
// nothing for any other code.
std::optional<Keysym> keysymForVirtualKey(std::uint16_t virtualKey);

// The keysym that types one Unicode scalar: Latin-1 printables are their own
// keysyms, line breaks, tab and backspace their function keys, everything
// else the Unicode keysym 0x01000000 + scalar.
Keysym keysymForScalar(char32_t scalar);

// The keysym to bind a spare keycode to for a keysym the map lacks: Latin-1
// letters as their Unicode keysyms. The server gives a letter keysym bound
// alone its other case as well (the lower case on the first level), so a
// capital would land on the shifted level, and a key with two keysyms no
// longer looks like a spare one to the next process; Unicode keysyms are
// bound as they are.
Keysym bindableKeysym(Keysym keysym);

// Scalars of UTF-8 text; an invalid byte becomes U+FFFD.
std::vector<char32_t> utf8Scalars(std::string_view text);

}  // namespace velmo::linux_desktop
