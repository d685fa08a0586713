#pragma once

#include <mutex>

namespace velmo {

// The process-wide state of text recognition.
struct TextRecognitionState {
    // Held for every engine run, so at most one recognition runs at a time.
    std::mutex recognitionLock;
    // Set, never cleared, once the accurate level failed to read an image or
    // load its model; from then on only the fast level is tried. Read and
    // written only under recognitionLock.
    bool accurateReaderUnavailable = false;
};

// Created on first use and never destroyed.
TextRecognitionState& textRecognitionState();

}  // namespace velmo
