#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace velmo {

enum class RecognitionLevel { accurate, fast };

struct RecognizedLine {
    std::string text;
    double confidence = 0;  // 0 to 1
    Rect normalizedBox;     // 0 to 1 of the image, lower-left origin
};

struct RecognitionOutcome {
    std::vector<RecognizedLine> lines;
    // Set when the engine failed; the description says why.
    std::optional<std::string> failureDescription;
};

// Text recognition on encoded image bytes.
class TextEngine {
public:
    virtual ~TextEngine() = default;

    virtual std::vector<std::string> supportedLanguages(RecognitionLevel level) = 0;
    virtual RecognitionOutcome recognize(const std::vector<std::uint8_t>& encodedImage, RecognitionLevel level,
                                         const std::vector<std::string>& languages) = 0;
};

}  // namespace velmo
