#pragma once

#include <cstdint>
#include <vector>

#include "protocol/operations/recognize_text_png.h"

namespace velmo {

// The image file bytes a payload names: the file at a non-blank pngPath
// (trimmed; nothing is expanded), else the strictly decoded pngBase64.
// Throws invalidArgument when neither is given or the base64 is invalid, and
// std::system_error, carrying the file system's description, when the file
// cannot be read. Reads at most one byte more than the image size limit, so
// an oversized file is recognised as such without being held in memory.
std::vector<std::uint8_t> recognitionImageBytes(const TextRecognitionPayload& payload);

}  // namespace velmo
