/*
 * Recognises text at the accurate level and falls back to the fast level only when the accurate
 * one fails to read the image. That failure is remembered in the shared state, so later calls with
 * the same state go straight to the fast level. Every other failure ends the call with an
 * exception whose type tells a bad request, an unavailable engine and a plain engine error apart.
 */
#include "ocr/recognition_fallback.h"

#include <algorithm>

#include "ocr/text_recognition_messages.h"
#include "protocol/service_error.h"

namespace velmo {

namespace {

bool isReaderFailure(const RecognitionFailure& failure) { return failure.kind == RecognitionFailureKind::imageReader; }

struct LevelRun {
    std::optional<RecognitionFailure> failure;
    CompletedRecognition completed;
};

LevelRun runLevel(TextEngine& engine, TextRecognitionState& state, RecognitionLevel level, const std::vector<std::string>& languages,
                  const DecodedImage& image) {
    RecognitionOutcome outcome = engine.recognize(image, level, languages);
    // Has to run before the failure is moved out below. Only the accurate level sets the flag; a
    // reader failure at the fast level leaves the state alone.
    if (outcome.failure && level == RecognitionLevel::accurate && isReaderFailure(*outcome.failure)) state.accurateReaderUnavailable = true;
    return {std::move(outcome.failure), {level, std::move(outcome.lines)}};
}

bool languageServed(const std::string& language, const std::vector<std::string>& supported) {
    if (std::find(supported.begin(), supported.end(), language) != supported.end()) return true;
    // A request that names a region needs an exact match: "en-GB" is not served by "en-US".
    if (language.find('-') != std::string::npos) return false;
    // The hyphen keeps the match to whole language codes, so "fi" is not served by "fil-PH".
    std::string regionalPrefix = language + "-";
    return std::any_of(supported.begin(), supported.end(), [&](const std::string& identifier) { return identifier.starts_with(regionalPrefix); });
}

// A language no model serves can never succeed as sent, at any level.
void refuseUnsupportedLanguage(const RecognitionFailure& failure) {
    if (failure.kind == RecognitionFailureKind::unsupportedLanguage) throw VelmoComputerUseError::invalidArgument(failure.description);
}

VelmoComputerUseError fastLevelCannotServe() {
    return VelmoComputerUseError::ocrEngineUnavailable(std::string(text_recognition_text::fastLevelCannotServeLanguages));
}

}  // namespace

bool languagesServed(const std::vector<std::string>& requested, const std::vector<std::string>& supported) {
    return std::all_of(requested.begin(), requested.end(), [&](const std::string& language) { return languageServed(language, supported); });
}

CompletedRecognition performWithRecognitionFallback(TextEngine& engine, TextRecognitionState& state, const std::vector<std::string>& languages,
                                                    const DecodedImage& image) {
    if (!state.accurateReaderUnavailable) {
        LevelRun accurate = runLevel(engine, state, RecognitionLevel::accurate, languages, image);
        if (!accurate.failure) return std::move(accurate.completed);
        // Checked before the general engine error, so that the client learns its argument was at
        // fault. Past the next line only a reader failure remains, the one case that goes on to
        // the fast level.
        refuseUnsupportedLanguage(*accurate.failure);
        if (!isReaderFailure(*accurate.failure)) throw TextRecognitionEngineError(accurate.failure->description);
    }

    // An absent list counts as not serving the request, even when no language was asked for.
    auto supported = engine.supportedLanguages(RecognitionLevel::fast);
    if (!supported || !languagesServed(languages, *supported)) throw fastLevelCannotServe();

    LevelRun fast = runLevel(engine, state, RecognitionLevel::fast, languages, image);
    if (!fast.failure) return std::move(fast.completed);
    refuseUnsupportedLanguage(*fast.failure);
    // Neither level could read the image, so the engine is reported as unavailable rather than the
    // failure passed on.
    if (isReaderFailure(*fast.failure)) throw VelmoComputerUseError::ocrEngineUnavailable(std::string(text_recognition_text::fastLevelDidNotRecover));
    throw TextRecognitionEngineError(fast.failure->description);
}

}  // namespace velmo
