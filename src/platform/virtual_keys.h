#pragma once

// The virtual key codes a KeyEvent names keys by, one list for the input
// operations that choose keys and the backends that press them.

#include <array>
#include <cstdint>

namespace velmo::virtual_key {

inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t backspace = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t f2 = 120;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t left = 123;
inline constexpr std::uint16_t right = 124;
inline constexpr std::uint16_t down = 125;
inline constexpr std::uint16_t up = 126;

// The letter keys a to z in alphabetical order; the codes follow the keys'
// places on a keyboard, not the alphabet.
inline constexpr std::array<std::uint16_t, 26> letters{0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};

constexpr std::uint16_t letter(char lowercase) { return letters[static_cast<std::size_t>(lowercase - 'a')]; }

}  // namespace velmo::virtual_key
