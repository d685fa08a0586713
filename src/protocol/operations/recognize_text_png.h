#pragma once

// recognize_text_png: the text regions of an image, in reading order.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/record_codec.h"

namespace velmo {

struct TextRecognitionPayload {
    std::optional<std::string> pngBase64;
    std::optional<std::string> pngPath;
    std::optional<std::int64_t> maxRegions;
    std::optional<std::vector<std::string>> recognitionLanguages;
};

// Normalised image coordinates: fractions of the image's width (x, width) or
// height (y, height), origin at the lower-left corner, y growing upward.
struct TextRecognitionBoundingBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct TextRecognitionRegion {
    std::string text;
    // A 32-bit value on the wire: held as the double that prints like the
    // float it came from (0.95, not 0.949999988079071).
    double confidence = 0;
    TextRecognitionBoundingBox boundingBox;
};

struct TextRecognitionRedaction {
    bool rawImageReturned = false;
    bool rawImagePersistedByOcr = false;
    std::int64_t maxRegions = 0;
    std::int64_t maxTextLength = 0;
};

struct TextRecognitionResult {
    std::string status;
    std::string engine;
    std::vector<TextRecognitionRegion> regions;
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    TextRecognitionRedaction redaction;
};

template <>
struct RecordFields<TextRecognitionPayload> {
    static constexpr auto fields = std::tuple{
        field("pngBase64", &TextRecognitionPayload::pngBase64),
        field("pngPath", &TextRecognitionPayload::pngPath),
        field("maxRegions", &TextRecognitionPayload::maxRegions),
        field("recognitionLanguages", &TextRecognitionPayload::recognitionLanguages),
    };
};

template <>
struct RecordFields<TextRecognitionBoundingBox> {
    static constexpr auto fields = std::tuple{
        field("x", &TextRecognitionBoundingBox::x),
        field("y", &TextRecognitionBoundingBox::y),
        field("width", &TextRecognitionBoundingBox::width),
        field("height", &TextRecognitionBoundingBox::height),
    };
};

template <>
struct RecordFields<TextRecognitionRegion> {
    static constexpr auto fields = std::tuple{
        field("text", &TextRecognitionRegion::text),
        field("confidence", &TextRecognitionRegion::confidence),
        field("boundingBox", &TextRecognitionRegion::boundingBox),
    };
};

template <>
struct RecordFields<TextRecognitionRedaction> {
    static constexpr auto fields = std::tuple{
        field("rawImageReturned", &TextRecognitionRedaction::rawImageReturned),
        field("rawImagePersistedByOcr", &TextRecognitionRedaction::rawImagePersistedByOcr),
        field("maxRegions", &TextRecognitionRedaction::maxRegions),
        field("maxTextLength", &TextRecognitionRedaction::maxTextLength),
    };
};

template <>
struct RecordFields<TextRecognitionResult> {
    static constexpr auto fields = std::tuple{
        field("status", &TextRecognitionResult::status),
        field("engine", &TextRecognitionResult::engine),
        field("regions", &TextRecognitionResult::regions),
        field("imageWidth", &TextRecognitionResult::imageWidth),
        field("imageHeight", &TextRecognitionResult::imageHeight),
        field("redaction", &TextRecognitionResult::redaction),
    };
};

}  // namespace velmo
