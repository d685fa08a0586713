#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image_file_header.h"

namespace velmo {

// The system clipboard, written and never read. Images come with the format
// their header was read as, and are decoded as that format only: a decoder
// chosen by guessing could be one whose header was never checked.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual bool writeText(const std::string& utf8Text) = 0;
    // Whether the bytes decode as an image this pasteboard can offer.
    virtual bool decodesAsImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) = 0;
    // The encoded file's bytes; the backend offers the decoded image and, for
    // the formats it names, the file's own bytes as well.
    virtual bool writeImage(const std::vector<std::uint8_t>& encodedBytes, ImageFileFormat format) = 0;
    // Grows with every write.
    virtual std::int64_t changeCount() = 0;
};

}  // namespace velmo
