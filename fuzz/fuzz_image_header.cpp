// The image header reader on arbitrary bytes: it reads past nothing, never
// crashes or hangs, and says a size only where it found one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/image_file_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto header = velmo::readImageFileHeader(std::span<const std::uint8_t>(data, size));
    if (header && (header->width <= 0 || header->height <= 0 || header->pixelCount < header->width || header->pixelCount < header->height)) std::abort();
    return 0;
}
