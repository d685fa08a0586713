// The real service binary reading an image file a client names.

#include <gtest/gtest.h>

#include <sstream>

#include "encoded_images.h"
#include "ocr_test_images.h"
#include "png_bomb.h"
#include "rendered_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

// The picture holds two lines, "Copy Link" at y 25 and "Paste and Match Style" at y 55, while the
// request allows one region. The reply therefore shows two things at once: the limit is applied,
// and the region that survives it is the upper line.
TEST(TextRecognitionService, answersWithTesseractRegionsForAnImageFile) {
    testing::TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    testing::ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    // The service starts in a process of its own, so a client must not connect until the socket
    // answers. If it never does, the test ends here and prints what the service wrote to its
    // standard error.
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    testing::writeFile(directory / "menu.png",
                       testing::renderPng({300, 70, testing::Theme::light, {{"Copy Link", 10, 25, 13}, {"Paste and Match Style", 10, 55, 13}}}));

    testing::SocketClient client(socketPath);
    JSONValue request{{"kind", "recognize_text_png"}, {"requestId", "ocr-1"}, {"payload", {{"pngPath", directory / "menu.png"}, {"maxRegions", 1}}}};
    auto response = client.request(request.dump());
    ASSERT_TRUE(response);
    ASSERT_EQ((*response)["ok"], true) << response->dump();
    const JSONValue& result = (*response)["result"];
    EXPECT_EQ(result["engine"], "tesseract");
    EXPECT_EQ(result["imageWidth"], 300);
    // This is an ASSERT because the next check indexes the first region, which must exist by then.
    ASSERT_EQ(result["regions"].size(), 1u);
    EXPECT_EQ(result["regions"][0]["text"], "Copy Link");
    EXPECT_EQ(result["redaction"]["maxRegions"], 1);
    // Tesseract and Leptonica write nothing of their own.
    std::istringstream errorLines(service.standardError());
    // Each line logged so far must carry the service's own prefix, so one stray line printed by a
    // library fails the test and is shown. The service is still running, so the check covers
    // startup and this one request.
    for (std::string line; std::getline(errorLines, line);) EXPECT_TRUE(line.starts_with("[velmo-computer-use] ")) << line;
}

// Only the reply is checked here: 20000 by 20000 is 400,000,000 declared pixels, and the request
// must end in the error for an unreadable PNG. What the refusal costs in memory is measured by
// imagesDeclaringTooManyPixelsCostNoPixelBuffer.
TEST(TextRecognitionService, anImageDeclaringTooManyPixelsIsRefusedWithoutDecodingIt) {
    testing::TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    testing::ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    // 400 megapixels in a few kilobytes: decoded, it took seconds and
    // gigabytes while every other recognition waited.
    testing::writeFile(directory / "bomb.png", testing::pngBomb(20000, 20000));

    testing::SocketClient client(socketPath);
    JSONValue request{{"kind", "recognize_text_png"}, {"requestId", "bomb"}, {"payload", {{"pngPath", directory / "bomb.png"}}}};
    auto response = client.request(request.dump());
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["error"]["code"], "invalid_argument") << response->dump();
    EXPECT_EQ((*response)["error"]["message"], "OCR payload is not a readable PNG image.");
}

// The image is valid and travels inside the request as base64, so the language is the one thing
// left to refuse. "xx-YY" has the same shape as "en-US", which shows that a well-formed identifier
// is not enough to be accepted. The message must quote the identifier exactly as the client sent
// it.
TEST(TextRecognitionService, anUnknownLanguageIsAnInvalidArgument) {
    testing::TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    testing::ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    auto image = testing::renderPng({200, 40, testing::Theme::light, {{"Hello", 8, 26, 16}}});
    JSONValue answer = testing::requestOf(socketPath, "recognize_text_png", {{"pngBase64", testing::base64(image)}, {"recognitionLanguages", {"xx-YY"}}});
    EXPECT_EQ(answer["error"]["code"], "invalid_argument") << answer.dump();
    EXPECT_EQ(answer["error"]["message"], "The language identifier \"xx-YY\" is not recognised; identifiers look like \"en\" or \"en-US\".");
    EXPECT_EQ(answer["error"]["recoverable"], false);
}

// Whether named by path or sent as base64, an image whose header declares
// too many pixels is refused before a decoder allocates the picture. Each
// request goes to a service of its own, whose peak memory no earlier one
// has raised.
TEST(TextRecognitionService, imagesDeclaringTooManyPixelsCostNoPixelBuffer) {
    testing::TemporaryDirectory directory;
    for (const auto& [name, bytes] : testing::imageBombs()) {
        testing::writeFile(directory / name, bytes);
        // Each payload has exactly one key, which is why payload.begin().key() can name the route,
        // pngPath or pngBase64, in the failure label.
        for (const JSONValue& payload : {JSONValue{{"pngPath", directory / name}}, JSONValue{{"pngBase64", testing::base64(bytes)}}}) {
            std::string label = name + " by " + payload.begin().key();
            std::string socketPath = directory / "service.sock";
            // The process is local to the loop body, so it is gone before the next round reuses
            // the same socket path and log file. The client is declared after it and is therefore
            // destroyed first.
            testing::ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
            ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
            testing::SocketClient client(socketPath);
            // A first exchange lets startup and connection handling take their memory before the
            // baseline is read, so they are not counted against the image.
            ASSERT_TRUE(client.request(testing::ping("warm up")));
            // A peak never falls, so the difference from this value is what the image request
            // added. The limit is 8 * 1024 kB; a 20000 by 20000 picture at a single byte per pixel
            // would add about 390,000 kB.
            long before = service.peakResidentKilobytes();
            JSONValue request{{"kind", "recognize_text_png"}, {"requestId", name}, {"payload", payload}};
            auto response = client.request(request.dump());
            ASSERT_TRUE(response) << label;
            EXPECT_EQ((*response)["error"]["message"], "OCR payload is not a readable PNG image.") << label << ": " << response->dump();
            // The request itself holds the base64 text and the bytes.
            EXPECT_LT(service.peakResidentKilobytes() - before, 8 * 1024) << label << ": peak memory grew by so many kB";
        }
    }
}

}  // namespace
}  // namespace velmo
