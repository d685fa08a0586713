#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace velmo {

enum class RecognitionLevel { accurate, fast };

struct RecognizedLine {
    std::string text;       // the best candidate only
    double confidence = 0;  // 0 to 1
    Rect normalizedBox;     // 0 to 1 of the image, lower-left origin, y upward
};

// Why recognition failed: the engine's reader could not take the image or
// load a model (another level may still serve), a requested language is one
// the engine has no model for (no level serves it), or the engine itself
// failed.
enum class RecognitionFailureKind { imageReader, unsupportedLanguage, engine };

struct RecognitionFailure {
    RecognitionFailureKind kind = RecognitionFailureKind::engine;
    std::string description;
};

struct RecognitionOutcome {
    std::vector<RecognizedLine> lines;
    // Set when the engine failed.
    std::optional<RecognitionFailure> failure;
};

// An image decoded by the engine's own decoder, ready to be recognised. Its
// pixels stay the backend's; callers see only the size.
class DecodedImage {
public:
    virtual ~DecodedImage() = default;

    virtual std::int64_t width() const = 0;
    virtual std::int64_t height() const = 0;
};

// Text recognition at two levels. Callers serialise recognize() and
// supportedLanguages(); decodeImage() may run on any thread at any time.
class TextEngine {
public:
    virtual ~TextEngine() = default;

    // The first image of an encoded file in any format the decoder reads;
    // null when the bytes hold no readable image. Callers read the file's
    // header first (image_file_header.h) and hand over only files whose size
    // they accept; the decoder must tell the format by the same leading
    // signature.
    virtual std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& encodedImage) = 0;

    // Language identifiers ("en", "en-US", "de") the level can serve;
    // nullopt when the engine cannot tell.
    virtual std::optional<std::vector<std::string>> supportedLanguages(RecognitionLevel level) = 0;

    // An empty language list leaves the choice to the engine.
    virtual RecognitionOutcome recognize(const DecodedImage& image, RecognitionLevel level, const std::vector<std::string>& languages) = 0;
};

}  // namespace velmo
