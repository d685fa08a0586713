#include "platform/linux/recognition/input_image.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/linux/recognition/filled_regions.h"

namespace velmo::linux_desktop {

namespace {

struct BoxaDeleter {
    void operator()(Boxa* boxes) const { boxaDestroy(&boxes); }
};
using BoxaOwner = std::unique_ptr<Boxa, BoxaDeleter>;

constexpr l_uint32 middleGrey = 128;
// Fewer glyph-like components than this say too little about text size.
constexpr std::size_t minimumGlyphSample = 8;
constexpr l_int32 sampleStep = 2;
// Scaling up stops here: beyond it, layout analysis time and memory grow
// with no gain in reading.
constexpr double maximumScaledPixels = 40e6;

struct Component {
    l_int32 x, y, width, height;
};

// The background is what most pixels show. A dark one (a dark theme) is
// inverted, and its shade is stretched to white, so every image reaches
// Tesseract the same way round and white bars or buttons are not lighter
// than the page (Tesseract's threshold would fall between the two).
PixOwner whiteBackground(PixOwner grey) {
    l_uint32 median = 255;
    if (pixGetRankValue(grey.get(), sampleStep, 0.5f, &median) != 0) return grey;
    if (median < middleGrey) {
        grey.reset(pixInvert(nullptr, grey.get()));
        median = 255 - median;
    }
    if (grey && median > 0 && median < 255) pixGammaTRC(grey.get(), grey.get(), 1.0f, 0, static_cast<l_int32>(median));
    return grey;
}

// The dark connected components of the image after a global Otsu threshold.
std::vector<Component> darkComponents(Pix* grey) {
    Pix* binaryRaw = nullptr;
    if (pixOtsuAdaptiveThreshold(grey, pixGetWidth(grey), pixGetHeight(grey), 0, 0, 0.1f, nullptr, &binaryRaw) != 0) return {};
    PixOwner binary(binaryRaw);
    BoxaOwner boxes(pixConnCompBB(binary.get(), 8));
    if (!boxes) return {};
    std::vector<Component> components;
    for (l_int32 index = 0; index < boxaGetCount(boxes.get()); ++index) {
        Component component{};
        boxaGetBoxGeometry(boxes.get(), index, &component.x, &component.y, &component.width, &component.height);
        components.push_back(component);
    }
    return components;
}

bool glyphLike(const Component& component, l_int32 imageHeight) {
    return component.height >= 3 && component.height <= imageHeight / 3 && component.width <= 4 * component.height;
}

// The median height of the components shaped like glyphs; 0 when there are
// too few to tell.
double typicalGlyphHeight(const std::vector<Component>& components, l_int32 imageHeight) {
    std::vector<l_int32> heights;
    for (const Component& component : components) {
        if (glyphLike(component, imageHeight)) heights.push_back(component.height);
    }
    if (heights.size() < minimumGlyphSample) return 0;
    auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

// The largest factor that keeps the image within Tesseract's side limit and
// the pixel budget, but never below 1 (a large image is not shrunk for it).
double largestScaleFor(Pix* grey) {
    double width = pixGetWidth(grey);
    double height = pixGetHeight(grey);
    double bySide = tesseractMaximumSide / std::max(width, height);
    double byArea = std::sqrt(maximumScaledPixels / (width * height));
    return std::max(1.0, std::min(bySide, byArea));
}

double scaleFor(Pix* grey, double glyphHeight, const InputImageRule& rule) {
    if (rule.targetGlyphHeight <= 0 || glyphHeight <= 0) return 1;
    double scale = std::clamp(rule.targetGlyphHeight / glyphHeight, rule.minimumScale, rule.maximumScale);
    return std::min(scale, largestScaleFor(grey));
}

}  // namespace

InputImage preparedForTesseract(Pix* source, const InputImageRule& rule) {
    PixOwner grey(pixConvertTo8(source, 0));
    if (!grey) return {};
    grey = whiteBackground(std::move(grey));
    if (!grey) return {};
    double glyphHeight = typicalGlyphHeight(darkComponents(grey.get()), pixGetHeight(grey.get()));
    whitenFilledRegions(grey.get(), glyphHeight);
    double scale = scaleFor(grey.get(), glyphHeight, rule);
    if (scale == 1) return {std::move(grey), 1};
    PixOwner scaled(pixScale(grey.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale)));
    return {std::move(scaled), scale};
}

}  // namespace velmo::linux_desktop
