#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/recognition/input_image.h"
#include "platform/text_engine.h"

namespace tesseract {
class TessBaseAPI;
}

namespace velmo::linux_desktop {

// One configuration of Tesseract: how the image is prepared and how the page
// is segmented.
struct TesseractConfiguration {
    InputImageRule inputImage;
    int pageSegmentationMode = 3;  // tesseract::PSM_AUTO
    int engineMode = 1;            // tesseract::OEM_LSTM_ONLY
    bool retryInverted = false;    // Tesseract's own retry of doubtful words inverted
};

struct TessBaseAPIDeleter {
    void operator()(tesseract::TessBaseAPI* api) const;
};

// One Tesseract engine kept warm: initialised on first use, and again only
// when another set of language models is asked for. Not thread-safe.
class TesseractRecognizer {
public:
    explicit TesseractRecognizer(TesseractConfiguration configuration);
    ~TesseractRecognizer();

    // `models` in Tesseract's form ("eng", "eng+deu"). Lines carry the best
    // reading of each text line, normalised to the source image.
    RecognitionOutcome recognize(Pix* source, const std::string& models);

    // The models in Tesseract's data directory ("eng", "deu"); nullopt when
    // even the default model cannot be loaded to find that directory.
    std::optional<std::vector<std::string>> installedModels();

private:
    bool load(const std::string& models);
    std::vector<RecognizedLine> readLines(double width, double height);

    TesseractConfiguration configuration_;
    std::unique_ptr<tesseract::TessBaseAPI, TessBaseAPIDeleter> api_;
    std::optional<std::string> loadedModels_;
};

}  // namespace velmo::linux_desktop
