// The real engine on rendered text: what a user of the service would see.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_desktop.h"
#include "ocr/text_recognition_executor.h"
#include "ocr/text_recognition_state.h"
#include "ocr/ocr_test_images.h"
#include "platform/linux/recognition/text_engine.h"
#include "ocr/rendered_text.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::RenderedLine;
using testing::TextPicture;
using testing::Theme;

// Sends requests through the executor as the service would, with the real engine in an otherwise
// fake desktop.
class TesseractRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        fake::FakeDesktop::install();
        // Set after the fake desktop is installed, so that the real engine is the one in place
        // when a test starts.
        platform().textEngine = linux_desktop::makeTesseractTextEngine();
        TextRecognitionState& state = textRecognitionState();
        // The recognition state is shared by the whole process, so the flag is reset under its
        // lock: a failure in an earlier test must not decide which reader this one gets.
        std::lock_guard lock(state.recognitionLock);
        state.accurateReaderUnavailable = false;
    }

    // Takes the full route of a request: the picture is drawn, encoded as PNG and base64, and
    // decoded again by the executor.
    static TextRecognitionResult recognize(const TextPicture& picture, std::vector<std::string> languages = {}) {
        TextRecognitionPayload payload;
        payload.pngBase64 = testing::base64(testing::renderPng(picture));
        // Without languages the field stays unset, which is not the same as sending an empty list.
        if (!languages.empty()) payload.recognitionLanguages = std::move(languages);
        return TextRecognitionExecutor::recognizeText(payload);
    }
};

std::vector<std::string> textsOf(const TextRecognitionResult& result) {
    std::vector<std::string> texts;
    for (const auto& region : result.regions) texts.push_back(region.text);
    return texts;
}

TEST_F(TesseractRecognition, readsRenderedLinesInReadingOrderWithBoxesFromTheLowerLeft) {
    // The lower line is listed first, so the expected order can come from the positions on the
    // image but not from the order of drawing.
    TextPicture picture{420, 100, Theme::light, {{"Preferences and Settings", 200, 80, 14}, {"Open Recent Files", 10, 30, 14}}};
    TextRecognitionResult result = recognize(picture);

    EXPECT_EQ(result.engine, "tesseract");
    EXPECT_EQ(result.imageWidth, 420);
    EXPECT_EQ(result.imageHeight, 100);
    ASSERT_THAT(textsOf(result), ElementsAre("Open Recent Files", "Preferences and Settings"));
    const auto& upper = result.regions[0].boundingBox;
    const auto& lower = result.regions[1].boundingBox;
    // The upper line's baseline is 70 px above the bottom, the lower one's 20 px.
    EXPECT_NEAR(upper.y, 0.70, 0.05);
    EXPECT_NEAR(lower.y, 0.20, 0.05);
    // Boxes are fractions of the image: 10 of 420 px is about 0.024, and the tolerance of 0.01 is
    // about 4 px.
    EXPECT_NEAR(upper.x, 10.0 / 420, 0.01);
    EXPECT_NEAR(lower.x, 200.0 / 420, 0.01);
    for (const auto& region : result.regions) {
        // On an image 100 px high this allows 8 to 25 px for 14 px text, so a box around both
        // lines would fail.
        EXPECT_GT(region.boundingBox.height, 0.08);
        EXPECT_LT(region.boundingBox.height, 0.25);
        EXPECT_LE(region.boundingBox.x + region.boundingBox.width, 1.0);
        // Tesseract counts confidence from 0 to 100; results carry it as a fraction of 1.
        EXPECT_GT(region.confidence, 0.6);
        EXPECT_LE(region.confidence, 1.0);
    }
}

// Despite its name, pngPath has to take a JPEG as well.
TEST_F(TesseractRecognition, readsAJpegGivenByPath) {
    TextRecognitionPayload payload;
    payload.pngPath = std::string(VELMO_OCR_FIXTURES) + "/two_lines.jpg";
    TextRecognitionResult result = TextRecognitionExecutor::recognizeText(payload);
    EXPECT_EQ(result.imageWidth, 360);
    EXPECT_EQ(result.imageHeight, 80);
    EXPECT_THAT(textsOf(result), ElementsAre("Invoice 2024-117", "Total due: 42.50 EUR"));
}

// Finding nothing is a result, not an error.
TEST_F(TesseractRecognition, anImageWithoutTextCompletesWithNoRegions) {
    TextRecognitionResult result = recognize(TextPicture{300, 200, Theme::light, {}});
    EXPECT_EQ(result.status, "completed");
    EXPECT_TRUE(result.regions.empty());
}

struct ThemeCase {
    Theme theme;
    double pixelSize;
};

// Adds WithParamInterface instead of TestWithParam, because the fixture already derives from Test
// and a second Test base would be ambiguous.
class TesseractRecognitionTheme : public TesseractRecognition, public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(TesseractRecognitionTheme, readsSmallUiTextOnLightDarkAndTransparentBackgrounds) {
    TextPicture picture{260, 40, GetParam().theme, {{"Show hidden files", 8, 25, GetParam().pixelSize}}};
    EXPECT_THAT(textsOf(recognize(picture)), ElementsAre("Show hidden files"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TesseractRecognitionTheme,
                         ::testing::Values(ThemeCase{Theme::light, 9}, ThemeCase{Theme::light, 11}, ThemeCase{Theme::dark, 9}, ThemeCase{Theme::dark, 13},
                                           ThemeCase{Theme::transparent, 12}));

// The name becomes part of the test's name, so it may hold no spaces. The texts are expected from
// top to bottom.
struct FilledBarCase {
    const char* name;
    TextPicture picture;
    std::vector<std::string> texts;
};

class TesseractRecognitionFilledBars : public TesseractRecognition, public ::testing::WithParamInterface<FilledBarCase> {};

// The whole list is compared, so a bar or button edge misread as text fails as well as a missed
// line.
TEST_P(TesseractRecognitionFilledBars, readsTextOnBarsButtonsAndSelectedRows) {
    EXPECT_EQ(textsOf(recognize(GetParam().picture)), GetParam().texts);
}

const testing::Colour white{1, 1, 1};
const testing::Colour accent{0.21, 0.52, 0.89};

// Each picture mixes filled areas with plain background, so treating the whole image as light or
// dark would lose some line. In lightWindow the header fills y 0 to 36 and the button 84 to 112,
// with the body text's baseline at 70 between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TesseractRecognitionFilledBars,
    ::testing::Values(
        FilledBarCase{"lightWindow",
                      {400, 120, Theme::light,
                       {{"Dark Header Title", 12, 24, 14, white}, {"Normal body text", 12, 70, 14}, {"Blue Button", 22, 103, 14, white}},
                       {{0, 0, 400, 36, {0.15, 0.25, 0.45}}, {12, 84, 140, 28, accent}}},
                      {"Dark Header Title", "Normal body text", "Blue Button"}},
        FilledBarCase{"darkWindow",
                      {400, 120, Theme::dark,
                       {{"Selected row", 12, 24, 14, white}, {"Other row", 12, 60, 14}, {"Apply", 22, 103, 14, white}},
                       {{0, 6, 400, 26, accent}, {12, 84, 70, 28, accent}}},
                      {"Selected row", "Other row", "Apply"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The region is dropped to find the model: "de-DE" is read with the German one, which must be
// installed where the test runs.
TEST_F(TesseractRecognition, readsGermanWithTheGermanModel) {
    TextPicture picture{320, 40, Theme::light, {{"Größe ändern", 8, 26, 16}}};
    EXPECT_THAT(textsOf(recognize(picture, {"de-DE"})), ElementsAre("Größe ändern"));
}

TEST_F(TesseractRecognition, aLanguageWithoutAModelFailsWithoutDisablingTheAccurateLevel) {
    TextPicture picture{200, 40, Theme::light, {{"Hello", 8, 26, 16}}};
    // An identifier that is not one names that, instead of blaming the
    // installation; a known language without its model says so.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"xx-YY", "The language identifier \"xx-YY\" is not recognised; identifiers look like \"en\" or \"en-US\"."},
        {"eng", "The language identifier \"eng\" is not recognised; identifiers look like \"en\" or \"en-US\"."},
        {"ja", "No Tesseract model is installed for the language \"ja\"."},
    };
    // Either can never succeed as sent: the request is refused as invalid,
    // not reported as a failure inside the service.
    for (const auto& [language, message] : cases) {
        try {
            // "en" comes first and is usable, so this also shows that one good language does not
            // hide a bad one.
            recognize(picture, {"en", language});
            ADD_FAILURE() << language << ": no error";
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), VelmoComputerUseError::Case::invalidArgument) << language;
            EXPECT_EQ(error.humanMessage(), message);
        } catch (const std::exception& error) {
            ADD_FAILURE() << language << ": " << error.what();
        }
    }
    // A refused request must leave no mark on the shared state: the next ordinary one is still
    // read by Tesseract.
    EXPECT_EQ(recognize(picture).engine, "tesseract");
}

// A white binary graymap (PNM), which the decoder reads and which can be far
// wider than cairo draws.
std::vector<std::uint8_t> whiteGraymap(int width, int height) {
    std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    // One byte per pixel follows the header, all 255 for white. The cast comes before the
    // multiplication, so the size is not computed in int; 40000 x 20 adds 800,000 bytes.
    bytes.resize(bytes.size() + static_cast<std::size_t>(width) * height, 255);
    return bytes;
}

TEST_F(TesseractRecognition, anImageTooWideForTesseractFailsWithoutDisablingTheAccurateLevel) {
    TextRecognitionPayload payload;
    payload.pngBase64 = testing::base64(whiteGraymap(40'000, 20));
    try {
        TextRecognitionExecutor::recognizeText(payload);
        ADD_FAILURE() << "no error";
    } catch (const VelmoComputerUseError& error) {
        // This handler comes first so that a service error is told apart: the size limit is
        // expected as a plain runtime_error.
        ADD_FAILURE() << error.humanMessage();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The image is too large for Tesseract: 40000 x 20 pixels, at most 32767 on a side.");
    }
    EXPECT_EQ(recognize(TextPicture{200, 40, Theme::light, {{"Hello", 8, 26, 16}}}).engine, "tesseract");
}

// Small text is enlarged before reading, but at 20,000 px wide the 32,767 px limit leaves room for
// a factor of about 1.6 at most.
TEST_F(TesseractRecognition, smallTextOnAVeryWideImageIsScaledOnlyAsFarAsTesseractTakes) {
    TextRecognitionResult result = recognize(TextPicture{20'000, 40, Theme::light, {{"Show hidden files", 10, 25, 9}}});
    EXPECT_EQ(result.engine, "tesseract");
    EXPECT_THAT(textsOf(result), ElementsAre("Show hidden files"));
}

TEST_F(TesseractRecognition, undecodableBytesAreNotAReadableImage) {
    std::vector<std::uint8_t> truncated = testing::renderPng(TextPicture{});
    // 40 bytes keep the PNG signature and image header, 33 bytes together, and cut the next chunk
    // short, so a check of the signature alone would let this pass.
    truncated.resize(40);
    TextRecognitionPayload payload;
    payload.pngBase64 = testing::base64(truncated);
    try {
        TextRecognitionExecutor::recognizeText(payload);
        ADD_FAILURE() << "no error";
    } catch (const VelmoComputerUseError& error) {
        EXPECT_EQ(error.humanMessage(), "OCR payload is not a readable PNG image.");
    }
}

// Calls the engine without the executor, so the line still ends with the newline that the regions
// in the tests above do not have.
TEST(TesseractTextEngine, fastLevelReadsWhatTheAccurateOneReads) {
    auto engine = linux_desktop::makeTesseractTextEngine();
    auto image = engine->decodeImage(testing::renderPng(TextPicture{300, 40, Theme::light, {{"Recently used", 8, 27, 18}}}));
    ASSERT_TRUE(image);
    for (RecognitionLevel level : {RecognitionLevel::accurate, RecognitionLevel::fast}) {
        RecognitionOutcome outcome = engine->recognize(*image, level, {"en-US"});
        // The description is evaluated just when the assertion fails, so an empty failure is not
        // dereferenced.
        ASSERT_FALSE(outcome.failure) << outcome.failure->description;
        ASSERT_EQ(outcome.lines.size(), 1u);
        EXPECT_EQ(outcome.lines[0].text, "Recently used\n");
    }
}

TEST(TesseractTextEngine, supportedLanguagesFollowTheInstalledModels) {
    auto engine = linux_desktop::makeTesseractTextEngine();
    auto supported = engine->supportedLanguages(RecognitionLevel::fast);
    ASSERT_TRUE(supported);
    // Each model is offered both as a bare language and with regions. The test expects English,
    // German and French models to be installed, and no Japanese one.
    EXPECT_THAT(*supported, AllOf(Contains("en"), Contains("en-US"), Contains("de"), Contains("fr-FR"), Not(Contains("ja"))));
}

}  // namespace
}  // namespace velmo
