#pragma once

#include "protocol/operations/recognize_text_png.h"

namespace velmo {

// Reads text from an image given by path or as base64 and returns bounded,
// normalised regions in reading order. The engine runs under the process-wide
// recognition lock; reading, decoding and building regions happen outside it.
class TextRecognitionExecutor {
public:
    static TextRecognitionResult recognizeText(const TextRecognitionPayload& payload);
};

}  // namespace velmo
