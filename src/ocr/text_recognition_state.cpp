/*
 * Hands every caller the same heap-allocated state.
 */
#include "ocr/text_recognition_state.h"

namespace velmo {

TextRecognitionState& textRecognitionState() {
    // Initialising a local static is thread-safe, so racing first calls share one mutex.
    static auto* state = new TextRecognitionState();
    return *state;
}

}  // namespace velmo
