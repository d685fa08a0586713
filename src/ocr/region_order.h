#pragma once

#include <vector>

#include "protocol/operations/recognize_text_png.h"

namespace velmo {

// Reading order: higher rows first (y grows upward), and within a row, lines
// whose y differ by at most the same-row tolerance, left to right. Stable:
// equal keys keep the engine's order.
void sortInReadingOrder(std::vector<TextRecognitionRegion>& regions);

// Whether `first` reads before `second`.
bool readsBefore(const TextRecognitionBoundingBox& first, const TextRecognitionBoundingBox& second);

}  // namespace velmo
