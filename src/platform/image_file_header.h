#pragma once

// The size an encoded image file declares, read from its header without
// decoding it. Decoders allocate the whole picture before they read its first
// row, so a few kilobytes that declare 20,000 x 20,000 pixels cost gigabytes:
// callers refuse such a file on this reading, before any decoder sees it.

#include <cstdint>
#include <optional>
#include <span>

namespace velmo {

enum class ImageFileFormat { png, jpeg, tiff, gif, webp, bmp, pnm };

struct ImageFileHeader {
    ImageFileFormat format = ImageFileFormat::png;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The pixels a decoder may hold: width times height, times the frame
    // count for a GIF (its decoders keep every frame); saturates instead of
    // overflowing.
    std::int64_t pixelCount = 0;
};

// The format is told by the file's leading signature, as the decoders tell
// it. nullopt when the bytes start with none of these signatures, or the
// header is cut short or declares no pixels.
std::optional<ImageFileHeader> readImageFileHeader(std::span<const std::uint8_t> bytes);

}  // namespace velmo
