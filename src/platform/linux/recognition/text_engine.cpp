#include "platform/linux/recognition/text_engine.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>

#include "platform/linux/recognition/leptonica_image.h"
#include "platform/linux/recognition/languages.h"
#include "platform/linux/recognition/recognizer.h"

namespace velmo::linux_desktop {

namespace {

constexpr int sparseSegmentation = 11;  // tesseract::PSM_SPARSE_TEXT
constexpr int lstmOnly = 1;             // tesseract::OEM_LSTM_ONLY

// Chosen by measuring on screenshot text of 9 to 24 px (bench/ocr). Sparse
// segmentation finds each label, button and value as a line of its own, as
// a client acting on the screen needs, instead of joining a row of them.
// The accurate level scales text whose glyphs are under 10 px up to that:
// small UI text is read far better so, while a larger target reads barely
// better and costs time on every image. The fast level reads the image as it
// is. Both levels run the same LSTM models (Debian's packages carry no
// others), and that recognition is most of the time of either, so the fast
// level saves only the scaling.
TesseractConfiguration configurationFor(RecognitionLevel level) {
    switch (level) {
    case RecognitionLevel::accurate: return {{10, 1, 4}, sparseSegmentation, lstmOnly, false};
    case RecognitionLevel::fast: return {{0, 1, 1}, sparseSegmentation, lstmOnly, false};
    }
    return {};
}

struct LanguageModels {
    std::string models;  // "eng+deu"
    std::optional<RecognitionFailure> failure;
};

LanguageModels modelsFor(const std::vector<std::string>& languages, const std::vector<std::string>& installed) {
    std::vector<std::string_view> codes;
    for (const std::string& language : languages) {
        auto code = tesseractLanguageCode(language);
        if (!code) {
            return {"", RecognitionFailure{RecognitionFailureKind::unsupportedLanguage, "The language identifier \"" + language +
                                                                                            "\" is not recognised; identifiers look like \"en\" or \"en-US\"."}};
        }
        if (std::find(installed.begin(), installed.end(), *code) == installed.end()) {
            return {"", RecognitionFailure{RecognitionFailureKind::unsupportedLanguage, "No Tesseract model is installed for the language \"" + language + "\"."}};
        }
        if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    }
    if (codes.empty()) return {"eng", std::nullopt};
    std::string joined(codes.front());
    for (auto code = codes.begin() + 1; code != codes.end(); ++code) joined += "+" + std::string(*code);
    return {joined, std::nullopt};
}

class TesseractTextEngine final : public TextEngine {
public:
    TesseractTextEngine() : accurate_(configurationFor(RecognitionLevel::accurate)), fast_(configurationFor(RecognitionLevel::fast)) {}

    std::unique_ptr<DecodedImage> decodeImage(const std::vector<std::uint8_t>& encodedImage) override { return decodeLeptonicaImage(encodedImage); }

    std::optional<std::vector<std::string>> supportedLanguages(RecognitionLevel level) override {
        std::lock_guard lock(mutex_);
        auto installed = recognizer(level).installedModels();
        if (!installed) return std::nullopt;
        return identifiersServedBy(*installed);
    }

    RecognitionOutcome recognize(const DecodedImage& image, RecognitionLevel level, const std::vector<std::string>& languages) override {
        const auto* decoded = dynamic_cast<const LeptonicaImage*>(&image);
        if (!decoded) return {{}, RecognitionFailure{RecognitionFailureKind::imageReader, "CRImageReaderError: the image was not decoded for Tesseract."}};
        std::lock_guard lock(mutex_);
        TesseractRecognizer& engine = recognizer(level);
        auto installed = engine.installedModels();
        if (!installed)
            return {{}, RecognitionFailure{RecognitionFailureKind::imageReader, "CRImageReaderError: Tesseract could not load its default language model."}};
        LanguageModels models = modelsFor(languages, *installed);
        if (models.failure) return {{}, models.failure};
        return engine.recognize(decoded->pix(), models.models);
    }

private:
    TesseractRecognizer& recognizer(RecognitionLevel level) {
        switch (level) {
        case RecognitionLevel::accurate: return accurate_;
        case RecognitionLevel::fast: return fast_;
        }
        return accurate_;
    }

    std::mutex mutex_;
    TesseractRecognizer accurate_;
    TesseractRecognizer fast_;
};

}  // namespace

std::unique_ptr<TextEngine> makeTesseractTextEngine() {
    // OpenMP threads make concurrent recognition many times slower on small
    // machines; child processes and a runtime loaded later see this too.
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    silenceLeptonicaMessages();
    return std::make_unique<TesseractTextEngine>();
}

}  // namespace velmo::linux_desktop
