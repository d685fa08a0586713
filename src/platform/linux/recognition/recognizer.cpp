#include "platform/linux/recognition/recognizer.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <string>

namespace velmo::linux_desktop {

namespace {

constexpr const char* defaultModels = "eng";
// Screens are near this density; Tesseract sizes its noise and line
// thresholds from it.
constexpr double screenPixelsPerInch = 96;

// The marker by which callers recognise a failure to read the image or load
// a model, as opposed to any other failure.
RecognitionFailure readerFailure(const std::string& what) { return {RecognitionFailureKind::imageReader, "CRImageReaderError: " + what}; }

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

Rect normalisedBox(int left, int top, int right, int bottom, double width, double height) {
    return {{left / width, (height - bottom) / height}, {(right - left) / width, (bottom - top) / height}};
}

}  // namespace

void TessBaseAPIDeleter::operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
}

TesseractRecognizer::TesseractRecognizer(TesseractConfiguration configuration)
    : configuration_(configuration), api_(new tesseract::TessBaseAPI()) {}

TesseractRecognizer::~TesseractRecognizer() = default;

bool TesseractRecognizer::load(const std::string& models) {
    if (loadedModels_ == models) return true;
    loadedModels_.reset();
    if (api_->Init(nullptr, models.c_str(), static_cast<tesseract::OcrEngineMode>(configuration_.engineMode)) != 0) return false;
    // Progress and resolution notes would otherwise go to standard error.
    api_->SetVariable("debug_file", "/dev/null");
    api_->SetVariable("tessedit_do_invert", configuration_.retryInverted ? "1" : "0");
    api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(configuration_.pageSegmentationMode));
    loadedModels_ = models;
    return true;
}

std::optional<std::vector<std::string>> TesseractRecognizer::installedModels() {
    if (!loadedModels_ && !load(defaultModels)) return std::nullopt;
    std::vector<std::string> models;
    api_->GetAvailableLanguagesAsVector(&models);
    return models;
}

RecognitionOutcome TesseractRecognizer::recognize(Pix* source, const std::string& models) {
    // NOTE: an image Tesseract cannot take is no failure of the reader: it
    // says nothing about the next image, so it is an engine failure.
    int width = pixGetWidth(source);
    int height = pixGetHeight(source);
    if (width > tesseractMaximumSide || height > tesseractMaximumSide) {
        return {{}, RecognitionFailure{RecognitionFailureKind::engine, "The image is too large for Tesseract: " + std::to_string(width) + " x " +
                                                                         std::to_string(height) + " pixels, at most " +
                                                                         std::to_string(tesseractMaximumSide) + " on a side."}};
    }
    if (!load(models)) return {{}, readerFailure("Tesseract could not load the language models \"" + models + "\".")};
    InputImage input = preparedForTesseract(source, configuration_.inputImage);
    if (!input.pix) return {{}, readerFailure("the image could not be prepared for Tesseract.")};

    // NOTE: the OpenMP runtime reads OMP_THREAD_LIMIT once, when it is
    // loaded, which is before anything here runs; the setting made on this
    // thread is what keeps Tesseract's parallel loops to the calling thread.
    omp_set_max_active_levels(0);
    api_->SetImage(input.pix.get());
    api_->SetSourceResolution(static_cast<int>(screenPixelsPerInch * input.scale));
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return {{}, readerFailure("Tesseract could not read the image.")};
    }
    RecognitionOutcome outcome{readLines(pixGetWidth(input.pix.get()), pixGetHeight(input.pix.get())), std::nullopt};
    api_->Clear();
    return outcome;
}

std::vector<RecognizedLine> TesseractRecognizer::readLines(double width, double height) {
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api_->GetIterator());
    if (!iterator || iterator->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
        std::unique_ptr<char, TextDeleter> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        double confidence = std::clamp(iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
        lines.push_back({text.get(), confidence, normalisedBox(left, top, right, bottom, width, height)});
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

}  // namespace velmo::linux_desktop
