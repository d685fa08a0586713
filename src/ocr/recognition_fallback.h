#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ocr/text_recognition_state.h"
#include "platform/text_engine.h"

namespace velmo {

// An engine failure passed on unchanged: its description is the message.
struct TextRecognitionEngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CompletedRecognition {
    RecognitionLevel level = RecognitionLevel::accurate;
    std::vector<RecognizedLine> lines;
};

// Runs the accurate level unless it is known to be unavailable, and the fast
// level when the accurate one failed to read the image (or has been failing),
// provided the fast level serves every requested language. Call with
// state.recognitionLock held; it records a reader failure of the accurate
// level in state.accurateReaderUnavailable.
CompletedRecognition performWithRecognitionFallback(TextEngine& engine, TextRecognitionState& state, const std::vector<std::string>& languages,
                                                    const DecodedImage& image);

// Whether a language the client asked for is served by a level that supports
// `supported`: an exact match, or a bare language ("en") for which a regional
// identifier ("en-US") is supported. An empty request is always served.
bool languagesServed(const std::vector<std::string>& requested, const std::vector<std::string>& supported);

}  // namespace velmo
