#pragma once

// Encoded image files of any declared size, built byte by byte: real files
// that the system's decoders read, and bombs whose data stops after a few
// bytes although their header declares a huge picture (decoders allocate
// the whole picture before they notice).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "png_bomb.h"

namespace velmo::testing {

namespace detail {

inline void appendBigEndian16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

inline void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int index = 0; index < size; ++index) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

inline void appendJpegSegment(std::vector<std::uint8_t>& jpeg, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
    jpeg.insert(jpeg.end(), {0xff, marker});
    appendBigEndian16(jpeg, static_cast<std::uint32_t>(body.size() + 2));
    jpeg.insert(jpeg.end(), body.begin(), body.end());
}

}  // namespace detail

enum class ImageData { complete, cutShort };

// A baseline greyscale JPEG whose every 8x8 block is flat grey. Its Huffman
// tables have one code each, so a block costs two zero bits.
inline std::vector<std::uint8_t> greyJpeg(std::uint16_t width, std::uint16_t height, ImageData data = ImageData::complete) {
    std::vector<std::uint8_t> jpeg{0xff, 0xd8};
    std::vector<std::uint8_t> quantisation{0x00};
    quantisation.resize(65, 1);
    detail::appendJpegSegment(jpeg, 0xdb, quantisation);
    std::vector<std::uint8_t> frame{8};
    detail::appendBigEndian16(frame, height);
    detail::appendBigEndian16(frame, width);
    frame.insert(frame.end(), {1, 1, 0x11, 0});
    detail::appendJpegSegment(jpeg, 0xc0, frame);
    for (std::uint8_t tableClass : {0x00, 0x10}) {
        std::vector<std::uint8_t> table{tableClass, 1};
        table.resize(17, 0);
        table.push_back(0);  // DC: difference category 0; AC: end of block
        detail::appendJpegSegment(jpeg, 0xc4, table);
    }
    detail::appendJpegSegment(jpeg, 0xda, {1, 1, 0x00, 0, 63, 0});
    std::uint64_t blocks = std::uint64_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
    std::uint64_t bits = data == ImageData::complete ? blocks * 2 : 64;
    jpeg.resize(jpeg.size() + bits / 8, 0);
    if (bits % 8 != 0) jpeg.push_back(static_cast<std::uint8_t>((1u << (8 - bits % 8)) - 1));  // padded with one bits
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

// One black pixel in a two-colour GIF.
inline std::vector<std::uint8_t> onePixelGif() {
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
            0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
}

// An uncompressed bilevel little-endian TIFF in one strip.
inline std::vector<std::uint8_t> bilevelTiff(std::uint32_t width, std::uint32_t height, ImageData data = ImageData::complete) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    constexpr std::uint32_t entryCount = 9;
    constexpr std::uint32_t dataOffset = 8 + 2 + entryCount * 12 + 4;
    std::uint32_t stripBytes = (width + 7) / 8 * height;
    const Entry entries[entryCount]{
        {256, 4, width}, {257, 4, height}, {258, 3, 1}, {259, 3, 1}, {262, 3, 1}, {273, 4, dataOffset}, {277, 3, 1}, {278, 4, height}, {279, 4, stripBytes},
    };
    std::vector<std::uint8_t> tiff{'I', 'I', 42, 0};
    detail::appendLittleEndian(tiff, 8, 4);
    detail::appendLittleEndian(tiff, entryCount, 2);
    for (const Entry& entry : entries) {
        detail::appendLittleEndian(tiff, entry.tag, 2);
        detail::appendLittleEndian(tiff, entry.type, 2);
        detail::appendLittleEndian(tiff, 1, 4);
        detail::appendLittleEndian(tiff, entry.value, 4);
    }
    detail::appendLittleEndian(tiff, 0, 4);
    tiff.resize(tiff.size() + (data == ImageData::complete ? stripBytes : 16), 0);
    return tiff;
}

// Files of a few kilobytes whose headers declare 20,000 x 20,000 pixels (a
// decoder spends 1.2 GB on one), by file name, one for each format the
// service's decoders take that way.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> imageBombs() {
    return {
        {"bomb.png", pngBomb(20000, 20000)},
        {"bomb.jpg", greyJpeg(20000, 20000, ImageData::cutShort)},
        {"bomb.tiff", bilevelTiff(20000, 20000, ImageData::cutShort)},
    };
}

}  // namespace velmo::testing
