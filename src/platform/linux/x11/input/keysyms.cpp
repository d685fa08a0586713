#include "platform/linux/x11/input/keysyms.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/virtual_keys.h"

namespace velmo::linux_desktop {

namespace {

constexpr Keysym returnKeysym = 0xff0d;
constexpr Keysym unicodeKeysymBase = 0x01000000;
constexpr char32_t replacementCharacter = 0xfffd;

constexpr std::array<std::pair<std::uint16_t, Keysym>, 14> namedVirtualKeys{{
    {virtual_key::returnKey, returnKeysym},
    {virtual_key::tab, 0xff09},            // Tab
    {virtual_key::backspace, 0xff08},      // BackSpace
    {virtual_key::escape, 0xff1b},         // Escape
    {virtual_key::home, 0xff50},           // Home
    {virtual_key::pageUp, 0xff55},         // Prior
    {virtual_key::forwardDelete, 0xffff},  // Delete
    {virtual_key::end, 0xff57},            // End
    {virtual_key::f2, 0xffbf},             // F2
    {virtual_key::pageDown, 0xff56},       // Next
    {virtual_key::left, 0xff51},           // Left
    {virtual_key::right, 0xff53},          // Right
    {virtual_key::down, 0xff54},           // Down
    {virtual_key::up, 0xff52},             // Up
}};

// The letters' keysyms are their lower-case ASCII codes.
constexpr Keysym firstLetterKeysym = 0x61;

// Checked before the general rules, under which a newline would become 0x0100000a instead of
// Return.
constexpr std::array<std::pair<char32_t, Keysym>, 4> functionKeyScalars{{
    {U'\n', returnKeysym},
    {U'\r', returnKeysym},
    {U'\t', 0xff09},  // Tab
    {U'\b', 0xff08},  // BackSpace
}};

bool isLatin1Printable(char32_t scalar) { return (scalar >= 0x20 && scalar <= 0x7e) || (scalar >= 0xa0 && scalar <= 0xff); }

// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 would exceed 0x10ffff.
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

std::optional<char32_t> decodeSequence(std::string_view bytes) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    // The mask strips the length bits of the lead. For e2 82 ac it is 0x0f, so the value grows
    // from 0x2 to 0x82 to 0x20ac.
    char32_t scalar = bytes.size() == 1 ? lead : lead & (0x7f >> bytes.size());
    for (std::size_t index = 1; index < bytes.size(); ++index) {
        auto continuation = static_cast<unsigned char>(bytes[index]);
        if ((continuation & 0xc0) != 0x80) return std::nullopt;
        scalar = (scalar << 6) | (continuation & 0x3f);
    }
    // Indexed by length: e0 80 80 decodes to 0, below 0x800, and is rejected.
    constexpr std::array<char32_t, 5> smallestForLength{0, 0, 0x80, 0x800, 0x10000};
    bool overlong = scalar < smallestForLength[bytes.size()];
    bool surrogate = scalar >= 0xd800 && scalar <= 0xdfff;
    if (overlong || surrogate || scalar > 0x10ffff) return std::nullopt;
    return scalar;
}

}  // namespace

std::optional<Keysym> keysymForVirtualKey(std::uint16_t virtualKey) {
    auto named = std::find_if(namedVirtualKeys.begin(), namedVirtualKeys.end(), [&](const auto& entry) { return entry.first == virtualKey; });
    if (named != namedVirtualKeys.end()) return named->second;
    auto letter = std::find(virtual_key::letters.begin(), virtual_key::letters.end(), virtualKey);
    if (letter == virtual_key::letters.end()) return std::nullopt;
    return firstLetterKeysym + static_cast<Keysym>(letter - virtual_key::letters.begin());
}

Keysym keysymForScalar(char32_t scalar) {
    auto found = std::find_if(functionKeyScalars.begin(), functionKeyScalars.end(), [&](const auto& entry) { return entry.first == scalar; });
    if (found != functionKeyScalars.end()) return found->second;
    if (isLatin1Printable(scalar)) return scalar;
    return unicodeKeysymBase + scalar;
}

// Moves Latin-1 keysyms into the Unicode range, 0x61 to 0x01000061, where the keymap can later
// recognise a leftover binding.
Keysym bindableKeysym(Keysym keysym) { return isLatin1Printable(keysym) ? unicodeKeysymBase + keysym : keysym; }

std::vector<char32_t> utf8Scalars(std::string_view text) {
    std::vector<char32_t> scalars;
    std::size_t position = 0;
    while (position < text.size()) {
        auto length = static_cast<std::size_t>(sequenceLength(static_cast<unsigned char>(text[position])));
        std::optional<char32_t> scalar;
        if (length > 0 && position + length <= text.size()) scalar = decodeSequence(text.substr(position, length));
        scalars.push_back(scalar.value_or(replacementCharacter));
        // Skips one byte after a bad sequence, so that e2 41 gives a replacement character and
        // then A.
        position += scalar ? length : 1;
    }
    return scalars;
}

}  // namespace velmo::linux_desktop
