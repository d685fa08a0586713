#pragma once

#include "platform/linux/recognition/leptonica_image.h"

namespace velmo::linux_desktop {

// How an image is made ready for Tesseract, which reads dark text on a light
// background best, with glyphs well above the 6 px of small UI text.
struct InputImageRule {
    // When set, the image is scaled so that its typical glyph (the median
    // height of its dark connected components) becomes this many pixels,
    // by a factor within the bounds below.
    double targetGlyphHeight = 0;
    double minimumScale = 1;
    double maximumScale = 1;
};

// Tesseract refuses images with a longer side (it keeps sides in 16 bits).
inline constexpr int tesseractMaximumSide = 32767;

struct InputImage {
    PixOwner pix;   // 8-bit grey, dark text on light
    double scale = 1;
};

// Null when Leptonica could not convert or scale the image.
InputImage preparedForTesseract(Pix* source, const InputImageRule& rule);

}  // namespace velmo::linux_desktop
