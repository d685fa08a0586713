#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

enum class ImageFormat { png, jpeg, tiff, other };

// The system clipboard, written and never read.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual bool writeText(const std::string& utf8Text) = 0;
    // The pixel count the encoded file's header declares, read without
    // decoding the image; none when the header is not one it reads.
    virtual std::optional<std::int64_t> declaredPixelCount(const std::vector<std::uint8_t>& encodedBytes) = 0;
    // Whether the bytes decode as an image this pasteboard can offer.
    virtual bool decodesAsImage(const std::vector<std::uint8_t>& encodedBytes) = 0;
    // The encoded file's bytes; the backend offers the decoded image and, for
    // the formats it names, the raw bytes as well.
    virtual bool writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFormat format) = 0;
    // Grows with every write.
    virtual std::int64_t changeCount() = 0;
};

}  // namespace velmo
