/*
 * Encodes bytes three at a time as four characters of six bits each, padding the last group with
 * "=".
 */
#include "mcp/base64_text.h"

namespace velmo::mcp {

std::string base64Text(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        // Bytes missing from the last group leave zero bits: the single byte 0x4D gives "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(bytes[index]) << 16;
        if (index + 1 < bytes.size()) group |= static_cast<std::uint32_t>(bytes[index + 1]) << 8;
        if (index + 2 < bytes.size()) group |= bytes[index + 2];
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += index + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += index + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

}  // namespace velmo::mcp
