/*
 * Runs text recognition requests from payload to result against a scripted fake engine. The tests
 * follow a request through its stages: choosing the image source, checking its size, recognising
 * at the accurate or fast level, and shaping the regions. A script installed on the engine decides
 * what each run answers and often records what it was given. Requests share one process-wide
 * state, with a lock that admits one recognition at a time and a flag that turns the accurate
 * level off, so the fixture clears that flag before every test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "fake/fake_desktop.h"
#include "ocr/text_recognition_executor.h"
#include "ocr/text_recognition_state.h"
#include "ocr_test_images.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using ::testing::ElementsAre;

// This kind of failure sends a request on to the fast level. The fallback tests contrast it with
// the other kinds, which don't.
const RecognitionFailure readerFailure{RecognitionFailureKind::imageReader, "The operation failed: CRImageReaderError (-1)"};

// Installs a fresh desktop for each test and offers short ways to script the engine, build
// payloads and turn an error into text.
class TextRecognition : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        TextRecognitionState& state = textRecognitionState();
        // The flag belongs to the whole process, so a fallback test would otherwise leave the
        // accurate level off for the tests after it. It is reset under the same lock that guards
        // recognition.
        std::lock_guard lock(state.recognitionLock);
        state.accurateReaderUnavailable = false;
    }

    // Scripts the engine to answer these lines at every level.
    void answerLines(std::vector<RecognizedLine> lines) {
        // The lines are captured by copy because the script runs after this method has returned.
        // The generic parameters accept whatever the engine passes, since the answer doesn't
        // depend on it.
        desktop.textEngine->setScript([lines](auto&&...) { return RecognitionOutcome{lines, std::nullopt}; });
    }

    static TextRecognitionPayload base64Payload(const std::vector<std::uint8_t>& bytes) {
        TextRecognitionPayload payload;
        payload.pngBase64 = testing::base64(bytes);
        return payload;
    }

    // A valid image of 640 by 480 for tests that care about the engine's answer and not about the
    // input.
    static TextRecognitionPayload anImage() { return base64Payload(testing::pngHeaderBytes(640, 480)); }

    // Returns the error as "code: message", so one comparison covers both, or "no error" on
    // success. Exceptions of other types pass through and fail the test.
    static std::string thrownMessage(const TextRecognitionPayload& payload) {
        try {
            TextRecognitionExecutor::recognizeText(payload);
        } catch (const VelmoComputerUseError& error) {
            return std::string(error.code()) + ": " + error.humanMessage();
        }
        return "no error";
    }

    fake::FakeDesktop desktop;
    testing::TemporaryDirectory directory;
};

// Builds a recognised line from its text, the origin of its box and its confidence. The box is
// always 0.3 by 0.04, in fractions of the image, and a larger y means higher up.
RecognizedLine line(std::string text, double x = 0.1, double y = 0.5, double confidence = 0.9) { return {std::move(text), confidence, {{x, y}, {0.3, 0.04}}}; }

std::vector<std::string> textsOf(const TextRecognitionResult& result) {
    std::vector<std::string> texts;
    for (const auto& region : result.regions) texts.push_back(region.text);
    return texts;
}

// The two images differ in size and in trailing tag, so both the bytes that reached the engine and
// the reported size show which source was used.
TEST_F(TextRecognition, nonBlankPathWinsOverBase64) {
    testing::writeFile(directory / "from-path.png", testing::pngHeaderBytes(10, 20, "path"));
    std::vector<std::uint8_t> seen;
    desktop.textEngine->setScript([&](const std::vector<std::uint8_t>& bytes, auto&&...) {
        seen = bytes;
        return RecognitionOutcome{};
    });
    TextRecognitionPayload payload = base64Payload(testing::pngHeaderBytes(30, 40, "base64"));
    // Blanks and a newline around the path must be trimmed before the file is opened, since no
    // file has the padded name.
    payload.pngPath = "  " + (directory / "from-path.png") + "\n";

    TextRecognitionResult result = TextRecognitionExecutor::recognizeText(payload);
    EXPECT_EQ(seen, testing::pngHeaderBytes(10, 20, "path"));
    EXPECT_EQ(result.imageWidth, 10);
    EXPECT_EQ(result.imageHeight, 20);
}

TEST_F(TextRecognition, blankPathFallsBackToBase64) {
    TextRecognitionPayload payload = base64Payload(testing::pngHeaderBytes(30, 40));
    // A path of nothing but white space counts as absent. The size 30 by 40 is then the proof that
    // the base64 image was read.
    payload.pngPath = " \t\n ";
    TextRecognitionResult result = TextRecognitionExecutor::recognizeText(payload);
    EXPECT_EQ(result.imageWidth, 30);
    EXPECT_EQ(result.imageHeight, 40);
}

TEST_F(TextRecognition, aPathWithANulCharacterNamesNoFile) {
    testing::writeFile(directory / "image.png", testing::pngHeaderBytes(10, 20));
    TextRecognitionPayload payload;
    // The length 5 is given because a plain literal would end at its first NUL and add nothing.
    // Cut off at that NUL, the path would name the image that does exist, so the test would catch
    // a path shortened on its way to the system.
    payload.pngPath = directory / "image.png" + std::string("\0.txt", 5);
    EXPECT_THROW(TextRecognitionExecutor::recognizeText(payload), std::system_error);
}

TEST_F(TextRecognition, unreadablePathFailsWithTheFileSystemErrorWithoutTryingBase64) {
    TextRecognitionPayload payload = anImage();
    // The payload also carries a valid base64 image, so a silent fallback would succeed and be
    // noticed here.
    payload.pngPath = directory / "missing.png";
    EXPECT_THROW(TextRecognitionExecutor::recognizeText(payload), std::system_error);

    // The same request goes through the dispatcher as JSON, to show that a file system error
    // reaches the client as "internal_error" with the system's own text, and not as an invalid
    // argument.
    JSONValue request{{"kind", "recognize_text_png"}, {"requestId", "r"}, {"payload", {{"pngPath", *payload.pngPath}, {"pngBase64", *payload.pngBase64}}}};
    JSONValue response = readJSON(handleFramePayload(request.dump()));
    EXPECT_EQ(response["error"]["code"], "internal_error");
    EXPECT_THAT(response["error"]["message"].get<std::string>(), ::testing::HasSubstr("No such file or directory"));
}

TEST_F(TextRecognition, aPathThatIsNoRegularFileIsRefusedWithoutWaitingForIt) {
    // A FIFO with no writer would hold the reading thread for good; a
    // directory and a device are no images either.
    std::string fifo = directory / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, directory.path(), std::string("/dev/null")}) {
        TextRecognitionPayload payload;
        payload.pngPath = path;
        try {
            TextRecognitionExecutor::recognizeText(payload);
            ADD_FAILURE() << path << ": read";
        } catch (const std::system_error& error) {
            // The exact code matters: it shows that the path was refused for its type and not
            // because opening or reading it happened to fail.
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << path;
        }
    }
}

// The payload is a function of the directory, because some cases must write a file first and the
// temporary directory exists only once the fixture does.
struct InputCase {
    const char* name;
    std::function<TextRecognitionPayload(const testing::TemporaryDirectory&)> payload;
    std::string expected;
};

class TextRecognitionInput : public TextRecognition, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TextRecognitionInput, refusesWithTheExactMessage) { EXPECT_EQ(thrownMessage(GetParam().payload(directory)), GetParam().expected); }

// Writes an image file of exactly the given size. Resizing pads a valid header with zeros, or cuts
// it off entirely for size 0, so a large file is wrong in nothing but its length.
TextRecognitionPayload fileOf(const testing::TemporaryDirectory& directory, std::size_t size) {
    std::vector<std::uint8_t> bytes = testing::pngHeaderBytes(1, 1);
    bytes.resize(size, 0);
    testing::writeFile(directory / "image.png", bytes);
    TextRecognitionPayload payload;
    payload.pngPath = directory / "image.png";
    return payload;
}

const std::string missing = "invalid_argument: OCR payload requires pngPath or pngBase64.";
const std::string invalidBase64 = "invalid_argument: OCR payload pngBase64 is not valid base64.";
const std::string emptyOrTooLarge = "invalid_argument: OCR image payload is empty or too large.";
const std::string unreadable = "invalid_argument: OCR payload is not a readable PNG image.";

// In these initialisers the base64 text comes first and the path second. The cases move through
// the checks: no source, undecodable base64, a bad byte count, and bytes that are no PNG. An empty
// base64 string counts as given, so it is refused as an empty image and not as a missing one. The
// last function names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRecognitionInput,
    ::testing::Values(
        InputCase{"nothing", [](auto&) { return TextRecognitionPayload{}; }, missing},
        InputCase{"blankPathOnly", [](auto&) { return TextRecognitionPayload{std::nullopt, "   ", std::nullopt, std::nullopt}; }, missing},
        InputCase{"base64WithTrailingNewline", [](auto&) { return TextRecognitionPayload{testing::base64(testing::pngHeaderBytes(1, 1)) + "\n", std::nullopt, std::nullopt, std::nullopt}; }, invalidBase64},
        InputCase{"base64WithSpaces", [](auto&) { return TextRecognitionPayload{" " + testing::base64(testing::pngHeaderBytes(1, 1)), std::nullopt, std::nullopt, std::nullopt}; }, invalidBase64},
        InputCase{"emptyBase64", [](auto&) { return TextRecognitionPayload{"", std::nullopt, std::nullopt, std::nullopt}; }, emptyOrTooLarge},
        InputCase{"emptyFile", [](auto& directory) { return fileOf(directory, 0); }, emptyOrTooLarge},
        InputCase{"fileOneByteOverTheLimit", [](auto& directory) { return fileOf(directory, 4'000'001); }, emptyOrTooLarge},
        InputCase{"notAnImage", [](auto&) { return TextRecognitionPayload{testing::base64({'G', 'I', 'F'}), std::nullopt, std::nullopt, std::nullopt}; }, unreadable}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TextRecognition, anImageDeclaringMoreThanFortyMegapixelsIsRefusedBeforeItIsRead) {
    int recognitions = 0;
    desktop.textEngine->setScript([&](auto&&...) {
        ++recognitions;
        return RecognitionOutcome{{line("read")}, std::nullopt};
    });
    // 8000 by 5000 is exactly 40,000,000 pixels and passes, so the limit itself is allowed.
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(base64Payload(testing::pngHeaderBytes(8000, 5000))).status, "completed");
    // One more row gives 40,008,000 pixels and is refused. The last pair multiplies to
    // 4,294,836,225, which doesn't fit a signed 32-bit integer, so a product computed in that type
    // could not be trusted to exceed the limit.
    for (auto [width, height] : {std::pair{8000u, 5001u}, std::pair{20000u, 20000u}, std::pair{65535u, 65535u}}) {
        EXPECT_EQ(thrownMessage(base64Payload(testing::pngHeaderBytes(width, height))), "invalid_argument: OCR payload is not a readable PNG image.")
            << width << "x" << height;
    }
    // The single run belongs to the accepted image; the three refused ones did not get as far as
    // the engine.
    EXPECT_EQ(recognitions, 1);
}

TEST_F(TextRecognition, fileOfExactlyTheLimitIsRecognised) {
    // Together with the case one byte larger, this fixes the limit at 4,000,000 bytes inclusive.
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(fileOf(directory, 4'000'000)).status, "completed");
}

// The requested limit, which may be absent, and the limit that should take effect.
struct RegionLimitCase {
    std::optional<std::int64_t> requested;
    std::int64_t used;
};

class TextRecognitionRegionLimit : public TextRecognition, public ::testing::WithParamInterface<RegionLimitCase> {};

TEST_P(TextRecognitionRegionLimit, keepsAtMostTheEffectiveLimitAndReportsIt) {
    std::vector<RecognizedLine> lines;
    for (int index = 0; index < 70; ++index) lines.push_back(line("line " + std::to_string(index), 0.1, 1.0 - index * 0.014));
    answerLines(lines);
    TextRecognitionPayload payload = anImage();
    payload.maxRegions = GetParam().requested;
    TextRecognitionResult result = TextRecognitionExecutor::recognizeText(payload);
    EXPECT_EQ(static_cast<std::int64_t>(result.regions.size()), GetParam().used);
    EXPECT_EQ(result.redaction.maxRegions, GetParam().used);
    EXPECT_EQ(result.regions.front().text, "line 0");
}

// No request means 32, and other values are brought into the range 1 to 64: 0 and -5 become 1, 7
// and 64 stay, 1000 becomes 64.
INSTANTIATE_TEST_SUITE_P(Cases, TextRecognitionRegionLimit,
                         ::testing::Values(RegionLimitCase{std::nullopt, 32}, RegionLimitCase{0, 1}, RegionLimitCase{-5, 1}, RegionLimitCase{7, 7},
                                           RegionLimitCase{64, 64}, RegionLimitCase{1000, 64}));

TEST_F(TextRecognition, onlyTheFirstEightLanguagesReachTheEngine) {
    std::vector<std::string> seen;
    desktop.textEngine->setScript([&](auto&, auto, const std::vector<std::string>& languages) {
        seen = languages;
        return RecognitionOutcome{};
    });
    TextRecognitionPayload payload = anImage();
    // Ten languages are sent so that the last two show the cut. The first eight must arrive in
    // their original order.
    payload.recognitionLanguages = std::vector<std::string>{"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"};
    TextRecognitionExecutor::recognizeText(payload);
    EXPECT_THAT(seen, ElementsAre("l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8"));
}

TEST_F(TextRecognition, regionsCarryNormalisedTextConfidenceAndBoxInReadingOrder) {
    // The lines arrive out of order and untidy. The blank one is dropped, and white space is
    // trimmed and collapsed, so " Save\tAs  " becomes "Save As". Its y of 0.505 is slightly above
    // the 0.5 of "Open", but the two count as one row and are read from left to right, so "Open"
    // at x 0.2 comes first.
    answerLines({line("  \t  ", 0.1, 0.9), line("second row", 0.5, 0.30), line(" Save\tAs  ", 0.6, 0.505), line("Open", 0.2, 0.5, 0.95),
                 line(std::string(200, 'w'), 0.0, 0.1)});
    TextRecognitionResult result = TextRecognitionExecutor::recognizeText(anImage());

    // The text of 200 letters is cut to 160 and then marked with three dots, so a returned text
    // can be 163 characters long.
    EXPECT_THAT(textsOf(result), ElementsAre("Open", "Save As", "second row", std::string(160, 'w') + "..."));
    JSONValue first = encodeRecord(result.regions.front());
    EXPECT_EQ(first, readJSON(R"({"text":"Open","confidence":0.95,"boundingBox":{"x":0.2,"y":0.5,"width":0.3,"height":0.04}})"));
}

TEST_F(TextRecognition, anImageWithoutTextCompletesWithNoRegions) {
    // The engine has no script here and finds nothing, which counts as a completed request. The
    // redaction part states the limits in effect even though no region was cut.
    JSONValue result = encodeRecord(TextRecognitionExecutor::recognizeText(anImage()));
    EXPECT_EQ(result, readJSON(R"({"status":"completed","engine":"tesseract","regions":[],"imageWidth":640,"imageHeight":480,
        "redaction":{"rawImageReturned":false,"rawImagePersistedByOcr":false,"maxRegions":32,"maxTextLength":160}})"));
}

// Counts the runs of each level and fails the accurate one as scripted.
struct LevelScript {
    std::atomic<int> accurateRuns{0};
    std::atomic<int> fastRuns{0};
    std::optional<RecognitionFailure> accurateFailure;
    std::optional<RecognitionFailure> fastFailure;

    // Counts the run before deciding its outcome, so failed attempts show up in the counters as
    // well. A level without a scripted failure answers with one line.
    RecognitionOutcome run(RecognitionLevel level) {
        bool accurate = level == RecognitionLevel::accurate;
        ++(accurate ? accurateRuns : fastRuns);
        const auto& failure = accurate ? accurateFailure : fastFailure;
        if (failure) return {{}, failure};
        return {{line("read")}, std::nullopt};
    }
};

// Routes every engine run through one LevelScript, so tests can set a failure for each level and
// count the runs.
class TextRecognitionFallback : public TextRecognition {
protected:
    void SetUp() override {
        TextRecognition::SetUp();
        // The script reads the failures at the time of each run, so a test can change them between
        // two requests without installing a new script.
        desktop.textEngine->setScript([this](auto&, RecognitionLevel level, auto&) { return levels.run(level); });
    }

    LevelScript levels;
};

TEST_F(TextRecognitionFallback, readerFailureFallsBackToFastAndLaterRequestsSkipAccurate) {
    levels.accurateFailure = readerFailure;
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(anImage()).engine, "tesseract_fast");
    // The accurate level would now succeed, so the second request still being served by the fast
    // one shows that the first failure was remembered. The counters confirm it: one accurate run,
    // two fast ones.
    levels.accurateFailure.reset();
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(anImage()).engine, "tesseract_fast");
    EXPECT_EQ(levels.accurateRuns, 1);
    EXPECT_EQ(levels.fastRuns, 2);
}

TEST_F(TextRecognitionFallback, otherAccurateFailuresPassUnchangedAndDoNotDisableAccurate) {
    levels.accurateFailure = RecognitionFailure{RecognitionFailureKind::engine, "No Tesseract model is installed for the language \"xx\"."};
    // The inner handler checks the message and throws again, so that the outer assertion still
    // sees the exception and its type.
    EXPECT_THROW(
        {
            try {
                TextRecognitionExecutor::recognizeText(anImage());
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "No Tesseract model is installed for the language \"xx\".");
                throw;
            }
        },
        std::runtime_error);
    levels.accurateFailure.reset();
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(anImage()).engine, "tesseract");
    // No fast run took place, and the request after the failure went to the accurate level: this
    // kind of failure neither falls back nor sets the flag.
    EXPECT_EQ(levels.fastRuns, 0);
}

// The engine has no model for a requested language: the request can never
// succeed as sent, and the accurate level stays in use.
TEST_F(TextRecognitionFallback, aLanguageNoModelServesIsAnInvalidArgumentAtEitherLevel) {
    const RecognitionFailure unsupported{RecognitionFailureKind::unsupportedLanguage, "No Tesseract model is installed for the language \"ja\"."};
    levels.accurateFailure = unsupported;
    EXPECT_EQ(thrownMessage(anImage()), "invalid_argument: No Tesseract model is installed for the language \"ja\".");
    EXPECT_EQ(levels.fastRuns, 0);
    levels.accurateFailure.reset();
    EXPECT_EQ(TextRecognitionExecutor::recognizeText(anImage()).engine, "tesseract") << "the accurate level stays in use";

    // While the accurate level's reader fails, the fast level says the same.
    levels.accurateFailure = readerFailure;
    // The reader failure leads on to the fast level, whose missing language must surface as the
    // client's error and not as an engine that is unavailable.
    levels.fastFailure = unsupported;
    EXPECT_EQ(thrownMessage(anImage()), "invalid_argument: No Tesseract model is installed for the language \"ja\".");
}

// The languages a request asks for and whether the fast level should accept the whole list.
struct LanguageCase {
    std::vector<std::string> requested;
    bool served;
};

class TextRecognitionFastLanguages : public TextRecognitionFallback, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TextRecognitionFastLanguages, fallbackNeedsTheFastLevelToServeEveryLanguage) {
    // The fast level is given its own language list, because the fallback checks that list before
    // it runs.
    desktop.textEngine->setSupportedLanguages(RecognitionLevel::fast, {"en-US", "de-DE", "fr"});
    levels.accurateFailure = readerFailure;
    TextRecognitionPayload payload = anImage();
    payload.recognitionLanguages = GetParam().requested;
    std::string expected = GetParam().served ? "no error"
                                             : "ocr_engine_unavailable: Vision accurate text recognition needs recovery; the fast model does not "
                                               "support the requested languages.";
    EXPECT_EQ(thrownMessage(payload), expected);
    // A refused request must not reach the fast level at all, so its count stays at 0.
    EXPECT_EQ(levels.fastRuns, GetParam().served ? 1 : 0);
}

// A bare language is served by a regional model, so "en" matches "en-US" and "de" matches "de-DE".
// The reverse fails: "fr-FR" isn't served by "fr", nor "en-GB" by "en-US". An empty list passes,
// and one unserved language, "ja", is enough to refuse a list.
INSTANTIATE_TEST_SUITE_P(Cases, TextRecognitionFastLanguages,
                         ::testing::Values(LanguageCase{{}, true}, LanguageCase{{"en"}, true}, LanguageCase{{"en-US", "de"}, true},
                                           LanguageCase{{"fr"}, true}, LanguageCase{{"en-GB"}, false}, LanguageCase{{"fr-FR"}, false},
                                           LanguageCase{{"en", "ja"}, false}));

TEST_F(TextRecognitionFallback, fastReaderFailureAfterAccurateOneDoesNotRecover) {
    // With both readers failing there is no further level to try, so the request ends as
    // "ocr_engine_unavailable" and the fast failure's own message is not passed on.
    levels.accurateFailure = readerFailure;
    levels.fastFailure = readerFailure;
    EXPECT_EQ(thrownMessage(anImage()), "ocr_engine_unavailable: Vision text recognition did not recover with the fast model.");
}

TEST_F(TextRecognition, concurrentRequestsQueueForTheEngine) {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    desktop.textEngine->setScript([&](auto&&...) {
        int now = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        // The pause keeps each run inside the engine long enough for the other threads to arrive,
        // so missing serialisation would show up as more than one run at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        return RecognitionOutcome{{line("done")}, std::nullopt};
    });
    std::vector<std::thread> requests;
    std::atomic<int> completed{0};
    for (int index = 0; index < 6; ++index) {
        requests.emplace_back([&] {
            if (TextRecognitionExecutor::recognizeText(anImage()).regions.size() == 1) ++completed;
        });
    }
    // The threads use the counters by reference, so all of them must finish before the counters
    // are read and go out of scope.
    for (auto& request : requests) request.join();
    EXPECT_EQ(completed, 6);
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(TextRecognition, engineFailureReleasesTheLock) {
    desktop.textEngine->setScript([](auto&&...) { return RecognitionOutcome{{}, RecognitionFailure{RecognitionFailureKind::engine, "broken"}}; });
    EXPECT_THROW(TextRecognitionExecutor::recognizeText(anImage()), std::runtime_error);
    TextRecognitionState& state = textRecognitionState();
    // A failed run leaves by an exception, and the lock has to be free again afterwards, or every
    // later request would wait for it.
    ASSERT_TRUE(state.recognitionLock.try_lock());
    // The lock is given back at once because the state outlives this test and the next SetUp takes
    // the same lock.
    state.recognitionLock.unlock();
}

}  // namespace
}  // namespace velmo
