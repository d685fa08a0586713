/*
 * Runs one text recognition from request to result. The image bytes are bounded and decoded, the
 * engine reads them under the shared lock, and the lines it returns are cleaned, sorted and cut to
 * the region limit. Refusals of the image are thrown as invalid-argument errors before the lock is
 * taken. The state shared between calls is the lock and the fallback flag it guards; the rest
 * belongs to one call.
 */
#include "ocr/text_recognition_executor.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string>

#include "ocr/recognition_fallback.h"
#include "ocr/recognition_image_bytes.h"
#include "ocr/region_order.h"
#include "ocr/region_text.h"
#include "ocr/text_recognition_limits.h"
#include "ocr/text_recognition_messages.h"
#include "ocr/text_recognition_state.h"
#include "platform/image_file_header.h"
#include "platform/platform.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

namespace limit = text_recognition_limit;
namespace text = text_recognition_text;

// The size comes from the header: a decoder allocates the whole picture
// before it reads a row, while holding the lock every recognition shares.
std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& bytes) {
    // Exactly 4,000,000 bytes still pass. This cheap test comes before the bytes are parsed at
    // all.
    if (bytes.empty() || bytes.size() > limit::imageBytes) throw VelmoComputerUseError::invalidArgument(std::string(text::emptyOrTooLarge));
    auto header = readImageFileHeader(bytes);
    // An unreadable header and too many declared pixels give the client the same message.
    if (!header || header->pixelCount > limit::imagePixels) throw VelmoComputerUseError::invalidArgument(std::string(text::unreadableImage));
    auto image = platform().textEngine->decodeImage(bytes);
    if (!image) throw VelmoComputerUseError::invalidArgument(std::string(text::unreadableImage));
    return image;
}

// No request means 32 regions; a number outside the range is moved to its nearer end, so 0 becomes
// 1 and 1000 becomes 64.
std::int64_t effectiveRegionLimit(const std::optional<std::int64_t>& requested) {
    if (!requested) return limit::defaultRegions;
    return std::clamp(*requested, limit::minimumRegions, limit::maximumRegions);
}

std::vector<std::string> languageList(const std::optional<std::vector<std::string>>& requested) {
    if (!requested) return {};
    // Taking the smaller of the two counts keeps the iterator inside a short list: three languages
    // give three, ten give the first eight.
    auto end = requested->begin() + static_cast<std::ptrdiff_t>(std::min(requested->size(), limit::languages));
    return {requested->begin(), end};
}

// The lock covers the whole fallback sequence, not just one engine run, because that sequence
// shares the state's accurateReaderUnavailable flag. It is released on return and also when an
// exception leaves.
CompletedRecognition recognizeUnderLock(const std::vector<std::string>& languages, const DecodedImage& image) {
    TextRecognitionState& state = textRecognitionState();
    std::lock_guard lock(state.recognitionLock);
    return performWithRecognitionFallback(*platform().textEngine, state, languages, image);
}

// The double that prints like the 32-bit float the confidence is on the wire.
double asFloat32(double value) {
    char digits[32];
    // Without a precision, to_chars writes the shortest digits that read back as the same float:
    // 0.1 becomes the float 0.10000000149..., is written "0.1" and returns as the double 0.1. The
    // digits have no terminating zero, so written.ptr marks their end.
    auto written = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
    double widened = 0;
    std::from_chars(digits, written.ptr, widened);
    return widened;
}

// Lines with no text left are dropped here, before the region limit is applied, so they take no
// place from readable ones. The engine's order is kept until the caller sorts.
std::vector<TextRecognitionRegion> regionsFrom(const std::vector<RecognizedLine>& lines) {
    std::vector<TextRecognitionRegion> regions;
    for (const RecognizedLine& line : lines) {
        auto textOfLine = regionText(line.text, limit::textLength);
        if (!textOfLine) continue;
        const Rect& box = line.normalizedBox;
        // Filled by position: the four box numbers are all doubles, so a changed order would still
        // compile.
        regions.push_back({std::move(*textOfLine), asFloat32(line.confidence), {box.origin.x, box.origin.y, box.size.width, box.size.height}});
    }
    return regions;
}

std::string_view engineName(RecognitionLevel level) {
    switch (level) {
    case RecognitionLevel::accurate: return text::accurateEngineName;
    case RecognitionLevel::fast: return text::fastEngineName;
    }
    // Reached only by a value outside the named levels; it makes sure that a name is returned.
    return text::accurateEngineName;
}

}  // namespace

TextRecognitionResult TextRecognitionExecutor::recognizeText(const TextRecognitionPayload& payload) {
    // The image must outlive the recognition, which gets it by reference, and its size is read
    // again for the result.
    std::unique_ptr<DecodedImage> image = decodeImage(recognitionImageBytes(payload));
    std::int64_t regionLimit = effectiveRegionLimit(payload.maxRegions);
    CompletedRecognition completed = recognizeUnderLock(languageList(payload.recognitionLanguages), *image);

    std::vector<TextRecognitionRegion> regions = regionsFrom(completed.lines);
    sortInReadingOrder(regions);
    // Cutting after the sort keeps the first regions in reading order, not the first the engine
    // reported. The limit is at least 1, so the cast cannot wrap.
    if (regions.size() > static_cast<std::size_t>(regionLimit)) regions.resize(static_cast<std::size_t>(regionLimit));

    TextRecognitionResult result;
    result.status = text::completedStatus;
    // Names the level that finished, which after a fallback can differ from the one tried first.
    result.engine = engineName(completed.level);
    result.regions = std::move(regions);
    result.imageWidth = image->width();
    result.imageHeight = image->height();
    // Reports the limits that were applied, not the ones requested.
    result.redaction = {false, false, regionLimit, limit::textLength};
    return result;
}

}  // namespace velmo
