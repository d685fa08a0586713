/*
 * Splits UTF-8 into one string per scalar without dropping or changing a byte, so joining the
 * pieces gives the input back.
 */
#include "input/unicode_scalars.h"

namespace velmo {

namespace {

// Bytes 0xc0, 0xc1 and those above 0xf4 can never start valid UTF-8, and a stray continuation byte
// starts nothing, so they count as one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 1;
}

bool continuationBytes(std::string_view bytes) {
    for (std::size_t index = 1; index < bytes.size(); ++index) {
        if ((static_cast<unsigned char>(bytes[index]) & 0xc0) != 0x80) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> unicodeScalars(std::string_view text) {
    std::vector<std::string> scalars;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t length = sequenceLength(static_cast<unsigned char>(text[position]));
        if (position + length > text.size() || !continuationBytes(text.substr(position, length))) length = 1;
        scalars.emplace_back(text.substr(position, length));
        position += length;
    }
    return scalars;
}

}  // namespace velmo
