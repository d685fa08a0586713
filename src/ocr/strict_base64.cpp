/*
 * Turns base64 text into bytes in one pass, refusing the text at the first character that does not
 * fit. The length and the trailing "=" are settled first, so the loop sees only the body and
 * treats an "=" there like any foreign character. Empty text decodes to an empty vector, not
 * nullopt.
 */
#include "ocr/strict_base64.h"

#include <array>

namespace velmo {

namespace {

constexpr std::int8_t notInAlphabet = -1;

constexpr std::array<std::int8_t, 256> makeSextetTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(notInAlphabet);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes where char is
        // signed.
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> sextetTable = makeSextetTable();

std::size_t paddingLength(std::string_view text) {
    // The longer ending is tested first, since "==" also ends with "=".
    if (text.ends_with("==")) return 2;
    if (text.ends_with('=')) return 1;
    return 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = paddingLength(text);
    std::string_view body = text.substr(0, text.size() - padding);

    std::vector<std::uint8_t> bytes;
    // An upper bound: a body of 3 characters gives 0 * 3 + 2 = 2 bytes, exactly what it holds.
    bytes.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int pendingBits = 0;
    for (char character : body) {
        std::int8_t sextet = sextetTable[static_cast<unsigned char>(character)];
        if (sextet == notInAlphabet) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(sextet);
        pendingBits += 6;
        // "TWE=" has the body "TWE", 18 bits: 0x4D is written after the second character, 0x61
        // after the third, and 2 bits are left unwritten.
        if (pendingBits >= 8) {
            pendingBits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> pendingBits));
            // Keeps just the bits not yet written, so the accumulator never exceeds 12 bits.
            accumulator &= (1u << pendingBits) - 1;
        }
    }
    return bytes;
}

}  // namespace velmo
