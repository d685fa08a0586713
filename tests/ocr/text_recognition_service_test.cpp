// The real service binary reading an image file a client names.

#include <gtest/gtest.h>

#include <sstream>

#include "ocr_test_images.h"
#include "png_bomb.h"
#include "rendered_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

TEST(TextRecognitionService, answersWithTesseractRegionsForAnImageFile) {
    testing::TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    testing::ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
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
    ASSERT_EQ(result["regions"].size(), 1u);
    EXPECT_EQ(result["regions"][0]["text"], "Copy Link");
    EXPECT_EQ(result["redaction"]["maxRegions"], 1);
    // Tesseract and Leptonica write nothing of their own.
    std::istringstream errorLines(service.standardError());
    for (std::string line; std::getline(errorLines, line);) EXPECT_TRUE(line.starts_with("[velmo-computer-use] ")) << line;
}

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

}  // namespace
}  // namespace velmo
