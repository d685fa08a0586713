#include "platform/image_file_header.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace velmo {

namespace {

using Bytes = std::span<const std::uint8_t>;

enum class ByteOrder { big, little };

struct DeclaredSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t frames = 1;
};

bool hasBytes(Bytes bytes, std::size_t offset, std::size_t count) { return offset <= bytes.size() && count <= bytes.size() - offset; }

bool startsWith(Bytes bytes, std::size_t offset, std::string_view text) {
    return hasBytes(bytes, offset, text.size()) &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::optional<std::uint64_t> numberAt(Bytes bytes, std::size_t offset, std::size_t size, ByteOrder order) {
    if (!hasBytes(bytes, offset, size)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < size; ++index) value = (value << 8) | bytes[offset + (order == ByteOrder::big ? index : size - 1 - index)];
    return value;
}

std::optional<DeclaredSize> sizeOf(std::optional<std::uint64_t> width, std::optional<std::uint64_t> height) {
    if (!width || !height) return std::nullopt;
    return DeclaredSize{*width, *height};
}

// The first chunk is IHDR, which begins with the width and the height.
std::optional<DeclaredSize> pngSize(Bytes bytes) {
    if (!startsWith(bytes, 12, "IHDR")) return std::nullopt;
    return sizeOf(numberAt(bytes, 16, 4, ByteOrder::big), numberAt(bytes, 20, 4, ByteOrder::big));
}

// SOF0 to SOF15, but for DHT, JPG and DAC, which share the range.
bool startsFrame(std::uint8_t marker) { return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc; }

// TEM, the restart markers and SOI carry no length.
bool standsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8); }

// The segments before the frame header (tables, EXIF with its thumbnail) are
// skipped by their lengths; the scan or the end before any frame header
// leaves the picture without a size.
std::optional<DeclaredSize> jpegSize(Bytes bytes) {
    std::size_t position = 2;
    while (position < bytes.size()) {
        if (bytes[position] != 0xff) return std::nullopt;
        while (position < bytes.size() && bytes[position] == 0xff) ++position;  // fill bytes
        if (position >= bytes.size()) return std::nullopt;
        std::uint8_t marker = bytes[position++];
        if (standsAlone(marker)) continue;
        if (marker == 0x00 || marker == 0xd9 || marker == 0xda) return std::nullopt;
        auto length = numberAt(bytes, position, 2, ByteOrder::big);
        if (!length || *length < 2) return std::nullopt;
        if (startsFrame(marker)) return sizeOf(numberAt(bytes, position + 5, 2, ByteOrder::big), numberAt(bytes, position + 3, 2, ByteOrder::big));
        position += *length;
    }
    return std::nullopt;
}

constexpr std::uint64_t tiffImageWidth = 256;
constexpr std::uint64_t tiffImageLength = 257;

std::optional<std::uint64_t> tiffValue(Bytes bytes, std::size_t offset, std::uint64_t type, ByteOrder order) {
    switch (type) {
    case 3: return numberAt(bytes, offset, 2, order);   // SHORT
    case 4: return numberAt(bytes, offset, 4, order);   // LONG
    case 16: return numberAt(bytes, offset, 8, order);  // LONG8
    default: return std::nullopt;
    }
}

// The first directory describes the image both decoders read. BigTIFF has
// wider offsets, counts and entries.
std::optional<DeclaredSize> tiffSize(Bytes bytes) {
    ByteOrder order = bytes[0] == 'I' ? ByteOrder::little : ByteOrder::big;
    bool bigTiff = numberAt(bytes, 2, 2, order) == 43u;
    if (bigTiff && numberAt(bytes, 4, 2, order) != 8u) return std::nullopt;
    std::size_t offsetSize = bigTiff ? 8 : 4;
    std::size_t countSize = bigTiff ? 8 : 2;
    std::size_t entrySize = bigTiff ? 20 : 12;
    auto directory = numberAt(bytes, bigTiff ? 8 : 4, offsetSize, order);
    if (!directory || *directory > bytes.size()) return std::nullopt;
    auto count = numberAt(bytes, static_cast<std::size_t>(*directory), countSize, order);
    if (!count) return std::nullopt;
    std::optional<std::uint64_t> width, height;
    std::size_t entry = static_cast<std::size_t>(*directory) + countSize;
    for (std::uint64_t index = 0; index < *count && !(width && height); ++index, entry += entrySize) {
        auto tag = numberAt(bytes, entry, 2, order);
        auto type = numberAt(bytes, entry + 2, 2, order);
        if (!tag || !type) return std::nullopt;
        if (*tag != tiffImageWidth && *tag != tiffImageLength) continue;
        // The value follows the tag, the type and the value count.
        auto value = tiffValue(bytes, entry + 4 + offsetSize, *type, order);
        if (!value) return std::nullopt;
        (*tag == tiffImageWidth ? width : height) = value;
    }
    return sizeOf(width, height);
}

std::size_t colourTableBytes(std::uint8_t flags) { return (flags & 0x80) ? std::size_t{3} << ((flags & 0x07) + 1) : 0; }

// The position after a run of data sub-blocks and its terminator, or the end.
std::size_t afterSubBlocks(Bytes bytes, std::size_t position) {
    while (position < bytes.size()) {
        std::uint8_t size = bytes[position++];
        if (size == 0) break;
        position += size;
    }
    return position;
}

// Decoders keep every frame, at its own size where it reaches past the
// screen: the frames are walked (their data skipped, not decoded) to the
// trailer, or to where a cut file stops, as far as a decoder reads.
std::optional<DeclaredSize> gifSize(Bytes bytes) {
    auto screen = sizeOf(numberAt(bytes, 6, 2, ByteOrder::little), numberAt(bytes, 8, 2, ByteOrder::little));
    if (!screen || !hasBytes(bytes, 0, 13)) return std::nullopt;
    DeclaredSize extent{screen->width, screen->height, 0};
    std::size_t position = 13 + colourTableBytes(bytes[10]);
    while (position < bytes.size()) {
        std::uint8_t block = bytes[position];
        if (block == 0x21) {  // an extension: its label, then its data
            position = afterSubBlocks(bytes, position + 2);
            continue;
        }
        if (block != 0x2c || !hasBytes(bytes, position, 10)) break;  // the trailer, or what no decoder reads on from
        auto left = numberAt(bytes, position + 1, 2, ByteOrder::little);
        auto top = numberAt(bytes, position + 3, 2, ByteOrder::little);
        auto frame = sizeOf(numberAt(bytes, position + 5, 2, ByteOrder::little), numberAt(bytes, position + 7, 2, ByteOrder::little));
        extent.width = std::max(extent.width, *left + frame->width);
        extent.height = std::max(extent.height, *top + frame->height);
        ++extent.frames;
        position = afterSubBlocks(bytes, position + 10 + colourTableBytes(bytes[position + 9]) + 1);  // + the LZW code size
    }
    if (extent.frames == 0) return std::nullopt;
    return extent;
}

// The first chunk is the lossy, the lossless or the extended format's.
std::optional<DeclaredSize> webpSize(Bytes bytes) {
    constexpr std::size_t chunk = 12;
    constexpr std::size_t data = 20;
    if (startsWith(bytes, chunk, "VP8 ")) {
        if (!startsWith(bytes, data + 3, "\x9d\x01\x2a")) return std::nullopt;
        auto size = sizeOf(numberAt(bytes, data + 6, 2, ByteOrder::little), numberAt(bytes, data + 8, 2, ByteOrder::little));
        if (size) size = DeclaredSize{size->width & 0x3fff, size->height & 0x3fff};  // the top bits are scaling
        return size;
    }
    if (startsWith(bytes, chunk, "VP8L")) {
        auto bits = numberAt(bytes, data + 1, 4, ByteOrder::little);
        if (!startsWith(bytes, data, "\x2f") || !bits) return std::nullopt;
        return DeclaredSize{(*bits & 0x3fff) + 1, ((*bits >> 14) & 0x3fff) + 1};
    }
    if (startsWith(bytes, chunk, "VP8X")) {
        auto size = sizeOf(numberAt(bytes, data + 4, 3, ByteOrder::little), numberAt(bytes, data + 7, 3, ByteOrder::little));
        if (size) size = DeclaredSize{size->width + 1, size->height + 1};
        return size;
    }
    return std::nullopt;
}

// An OS/2 core header has 16-bit sizes; the Windows headers signed 32-bit
// ones, the height negative for rows stored top down.
std::optional<DeclaredSize> bmpSize(Bytes bytes) {
    constexpr std::uint64_t coreHeaderSize = 12;
    auto headerSize = numberAt(bytes, 14, 4, ByteOrder::little);
    if (!headerSize) return std::nullopt;
    if (*headerSize == coreHeaderSize) return sizeOf(numberAt(bytes, 18, 2, ByteOrder::little), numberAt(bytes, 20, 2, ByteOrder::little));
    auto width = numberAt(bytes, 18, 4, ByteOrder::little);
    auto height = numberAt(bytes, 22, 4, ByteOrder::little);
    if (!width || !height) return std::nullopt;
    auto signedWidth = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(*width)));
    auto signedHeight = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(*height)));
    if (signedWidth <= 0) return std::nullopt;
    return DeclaredSize{static_cast<std::uint64_t>(signedWidth), static_cast<std::uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight)};
}

bool isPnmSpace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }

// A decimal field after white space and comments; more digits than any
// size has are no size.
std::optional<std::uint64_t> pnmField(Bytes bytes, std::size_t& position) {
    constexpr std::size_t mostDigits = 11;
    while (position < bytes.size() && (isPnmSpace(bytes[position]) || bytes[position] == '#')) {
        if (bytes[position] != '#') {
            ++position;
            continue;
        }
        while (position < bytes.size() && bytes[position] != '\n' && bytes[position] != '\r') ++position;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; position < bytes.size() && bytes[position] >= '0' && bytes[position] <= '9'; ++position, ++digits) {
        if (digits == mostDigits) return std::nullopt;
        value = value * 10 + (bytes[position] - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
}

std::optional<DeclaredSize> pnmSize(Bytes bytes) {
    std::size_t position = 2;
    auto width = pnmField(bytes, position);
    auto height = width ? pnmField(bytes, position) : std::nullopt;
    return sizeOf(width, height);
}

bool startsLikePng(Bytes bytes) { return startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"); }
bool startsLikeJpeg(Bytes bytes) { return startsWith(bytes, 0, "\xff\xd8\xff"); }
bool startsLikeTiff(Bytes bytes) {
    return startsWith(bytes, 0, std::string_view("II*\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0*", 4)) ||
           startsWith(bytes, 0, std::string_view("II+\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0+", 4));
}
bool startsLikeGif(Bytes bytes) { return startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a"); }
bool startsLikeWebp(Bytes bytes) { return startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"); }
bool startsLikeBmp(Bytes bytes) { return startsWith(bytes, 0, "BM"); }
bool startsLikePnm(Bytes bytes) { return startsWith(bytes, 0, "P") && hasBytes(bytes, 1, 1) && bytes[1] >= '1' && bytes[1] <= '6'; }

struct FormatReader {
    ImageFileFormat format;
    bool (*startsLike)(Bytes);
    std::optional<DeclaredSize> (*size)(Bytes);
};

// The signatures differ in their first byte, so at most one row matches.
constexpr std::array formatReaders{
    FormatReader{ImageFileFormat::png, &startsLikePng, &pngSize},    FormatReader{ImageFileFormat::jpeg, &startsLikeJpeg, &jpegSize},
    FormatReader{ImageFileFormat::tiff, &startsLikeTiff, &tiffSize}, FormatReader{ImageFileFormat::gif, &startsLikeGif, &gifSize},
    FormatReader{ImageFileFormat::webp, &startsLikeWebp, &webpSize}, FormatReader{ImageFileFormat::bmp, &startsLikeBmp, &bmpSize},
    FormatReader{ImageFileFormat::pnm, &startsLikePnm, &pnmSize},
};

std::int64_t saturatingProduct(std::initializer_list<std::uint64_t> factors) {
    constexpr auto ceiling = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t product = 1;
    for (std::uint64_t factor : factors) {
        if (factor != 0 && product > ceiling / factor) return std::numeric_limits<std::int64_t>::max();
        product *= factor;
    }
    return static_cast<std::int64_t>(product);
}

}  // namespace

std::optional<ImageFileHeader> readImageFileHeader(std::span<const std::uint8_t> bytes) {
    auto reader = std::find_if(formatReaders.begin(), formatReaders.end(), [&](const FormatReader& candidate) { return candidate.startsLike(bytes); });
    if (reader == formatReaders.end()) return std::nullopt;
    auto size = reader->size(bytes);
    if (!size || size->width == 0 || size->height == 0) return std::nullopt;
    return ImageFileHeader{reader->format, saturatingProduct({size->width}), saturatingProduct({size->height}),
                           saturatingProduct({size->width, size->height, size->frames})};
}

}  // namespace velmo
