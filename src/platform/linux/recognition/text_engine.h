#pragma once

#include <memory>

#include "platform/text_engine.h"

namespace velmo::linux_desktop {

// Text recognition by Tesseract, one warm engine per level, images decoded
// by Leptonica. Creating it limits OpenMP to one thread per recognition.
std::unique_ptr<TextEngine> makeTesseractTextEngine();

}  // namespace velmo::linux_desktop
