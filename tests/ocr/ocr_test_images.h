#pragma once

// Image bytes for text recognition tests: PNG headers the fake engine
// decodes, base64 text, and files on disk.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::testing {

// A PNG signature and header stating the size, then `tag` so tests can tell
// images apart. Enough for the fake engine; no real decoder reads it.
inline std::vector<std::uint8_t> pngHeaderBytes(std::uint32_t width, std::uint32_t height, std::string_view tag = "") {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    return bytes;
}

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        std::uint32_t group = std::uint32_t{bytes[index]} << 16;
        if (index + 1 < bytes.size()) group |= std::uint32_t{bytes[index + 1]} << 8;
        if (index + 2 < bytes.size()) group |= bytes[index + 2];
        for (std::size_t sextet = 0; sextet < 4; ++sextet) {
            bool present = index + sextet <= bytes.size();
            text += present ? alphabet[(group >> (18 - 6 * sextet)) & 0x3f] : '=';
        }
    }
    return text;
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmo::testing
