#pragma once

// A real PNG of a huge all-black image in a few kilobytes: what a hostile
// client sends to make a decoder spend gigabytes.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

inline void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian(png, static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// One bit per pixel, grey, every row zero; compressed a row at a time.
inline std::vector<std::uint8_t> pngBomb(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // depth 1, grey, deflate, no filter choice, no interlace
    appendChunk(png, "IHDR", header);

    std::vector<std::uint8_t> row(1 + (width + 7) / 8, 0);
    std::vector<std::uint8_t> compressed;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::uint8_t out[16384];
    for (std::uint32_t line = 0; line <= height; ++line) {
        bool last = line == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.insert(compressed.end(), out, out + (sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace velmo::testing
