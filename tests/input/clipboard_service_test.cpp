// Clipboard writes by the service binary, read back by another process.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "command_output.h"
#include "encoded_images.h"
#include "protocol/json_text.h"
#include "png_bomb.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::commandOutput;

class ClipboardServiceTest : public ::testing::Test {
protected:
    // An ASSERT failing here ends the set-up and GoogleTest skips the test body, so a missing
    // display or a service that never opens its socket is reported once.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        socketPath = directory / "service.sock";
        service = std::make_unique<testing::ServiceProcess>(
            VELMO_SERVICE_BINARY, testing::ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
    }

    // Opens a new connection for every request. When no answer comes, the caller gets an empty
    // JSONValue.
    JSONValue call(const std::string& kind, const JSONValue& payload) {
        testing::SocketClient client(socketPath);
        JSONValue request = {{"kind", kind}, {"requestId", "clip"}, {"payload", payload}};
        return client.request(writeJSON(request)).value_or(JSONValue());
    }

    // Busy while another foreground test holds the lease; asked again.
    JSONValue callWhenFree(const std::string& kind, const JSONValue& payload) {
        // Up to 50 tries with 100 ms between them, about five seconds. If the lease never comes
        // free, the last busy answer is returned and the caller's assertion prints it.
        JSONValue response;
        for (int attempt = 0; attempt < 50; ++attempt) {
            response = call(kind, payload);
            if (response.value("ok", false) || response["error"].value("code", "") != "foreground_input_busy") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return response;
    }

    // Members are destroyed in reverse order, so the service goes before the directory holding its
    // socket and log.
    testing::TemporaryDirectory directory;
    std::string socketPath;
    std::unique_ptr<testing::ServiceProcess> service;
};

TEST_F(ClipboardServiceTest, anotherProcessReadsTheTextWhole) {
    std::string text = "  h\u00e9llo " + std::string(300'000, 'x') + " \U0001D11E  ";
    // The text is cut to 65,528 bytes, 8 under the 65,536 limit: 9 bytes of leading words, where é
    // takes two, then 65,519 x's. The cut falls among the x's, so no character is split.
    JSONValue response = callWhenFree("write_clipboard_text", {{"text", text.substr(0, 65536 - 8)}});
    ASSERT_EQ(response["ok"], true) << response.dump();
    // An X11 selection is handed over by its owner on request, so this read shows that the owner
    // answers another process, leading spaces included.
    EXPECT_EQ(commandOutput("xclip -selection clipboard -o"), text.substr(0, 65536 - 8));
}

TEST_F(ClipboardServiceTest, aPngIsOfferedAsAnImageAndAsItsOwnBytes) {
    // Needs the Adwaita icon theme on the machine; the assertion on the stream names the path when
    // it is absent.
    std::string png = "/usr/share/icons/Adwaita/512x512/places/folder-pictures.png";
    std::ifstream file(png, std::ios::binary);
    ASSERT_TRUE(file) << png;
    std::stringstream original;
    original << file.rdbuf();

    // Supplies an earlier changeCount to compare with: the image write must raise the same counter
    // that a text write uses.
    JSONValue first = callWhenFree("write_clipboard_text", {{"text", "before"}});
    JSONValue response = callWhenFree("write_clipboard_image", {{"imagePath", png}, {"targetPid", 5}});
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["fileExtension"], "png");
    EXPECT_EQ(response["result"]["targetSummary"], "pid=5");
    EXPECT_GT(response["result"]["changeCount"].get<std::int64_t>(), first["result"]["changeCount"].get<std::int64_t>());

    // TARGETS asks the owner which formats it can supply. A PNG file is also offered as BMP, a
    // format it is not stored in.
    std::string targets = commandOutput("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    // Compared with the file byte for byte, so decoding the picture and encoding it again as PNG
    // would normally fail here.
    EXPECT_EQ(commandOutput("xclip -selection clipboard -t image/png -o"), original.str());
}

TEST_F(ClipboardServiceTest, anImageDeclaringTooManyPixelsIsRefusedWithoutDecodingIt) {
    std::string bomb = directory / "bomb.png";
    // Declares 400 million pixels, ten times the 40 million that an image may have.
    auto bytes = testing::pngBomb(20000, 20000);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the service is asked to read it.
    std::ofstream(bomb, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    JSONValue response = callWhenFree("write_clipboard_image", {{"imagePath", bomb}});
    EXPECT_EQ(response["error"]["code"], "invalid_argument") << response.dump();
    EXPECT_EQ(response["error"]["message"], "Image clipboard file is too large.");
}

// A decoder allocates the whole picture before it reads a row (20,000 x
// 20,000 pixels took 1.2 GB): a refused image must never reach one. Each
// image goes to a service of its own, whose peak memory no earlier image
// has raised.
TEST_F(ClipboardServiceTest, imagesDeclaringTooManyPixelsCostNoPixelBuffer) {
    auto bombs = testing::imageBombs();
    // 81 million pixels, about twice the limit. At four bytes a pixel its buffer would take some
    // 324 MB, far above the growth allowed below.
    bombs.emplace_back("nine-thousand.png", testing::pngBomb(9000, 9000));
    for (const auto& [name, bytes] : bombs) {
        std::string path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // call() reads socketPath, so it must change along with the service. The new process
        // starts before the assignment destroys the old one, and separate socket names keep the
        // two apart.
        socketPath = directory / (name + ".sock");
        service = std::make_unique<testing::ServiceProcess>(
            VELMO_SERVICE_BINARY, testing::ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / (name + ".log"));
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        // The first answer's own buffers are not the image's.
        ASSERT_EQ(callWhenFree("write_clipboard_text", {{"text", "warm up"}})["ok"], true);
        // Peak memory never falls, so the difference taken after the image request is the growth
        // since the warm-up.
        long before = service->peakResidentKilobytes();
        JSONValue response = callWhenFree("write_clipboard_image", {{"imagePath", path}});
        EXPECT_EQ(response["error"]["code"], "invalid_argument") << name << ": " << response.dump();
        EXPECT_EQ(response["error"]["message"], "Image clipboard file is too large.") << name;
        // Both figures are in kB, so the allowance is 8 MiB.
        EXPECT_LT(service->peakResidentKilobytes() - before, 8 * 1024) << name << ": peak memory grew by so many kB";
    }
}

TEST_F(ClipboardServiceTest, aJpegAndATiffAreOfferedAsImagesAndAsTheirOwnBytes) {
    // File name, contents and the type under which those same contents must be offered.
    const std::vector<std::tuple<std::string, std::vector<std::uint8_t>, std::string>> images{
        {"grey.jpg", testing::greyJpeg(64, 48), "image/jpeg"},
        {"bilevel.tiff", testing::bilevelTiff(64, 48), "image/tiff"},
    };
    for (const auto& [name, bytes, type] : images) {
        std::string path = directory / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        JSONValue response = callWhenFree("write_clipboard_image", {{"imagePath", path}});
        ASSERT_EQ(response["ok"], true) << name << ": " << response.dump();
        std::string targets = commandOutput("xclip -selection clipboard -t TARGETS -o");
        EXPECT_NE(targets.find(type), std::string::npos) << targets;
        // An image that is not a PNG must be offered as PNG too, for readers that do not ask for
        // its own type.
        EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
        EXPECT_EQ(commandOutput("xclip -selection clipboard -t " + type + " -o"), std::string(bytes.begin(), bytes.end())) << name;
    }
}

}  // namespace
}  // namespace velmo
