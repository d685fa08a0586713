#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "input/foreground_executor_fixture.h"
#include "input/text_executor.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

class ClipboardWritesTest : public testing::ForegroundExecutorTest {
protected:
    std::string file(const std::string& name, const std::string& contents) {
        std::string path = directory / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    std::string folder(const std::string& name) {
        std::string path = directory / name;
        ::mkdir(path.c_str(), 0700);
        return path;
    }

    // A FIFO nobody writes to: reading it would wait for ever.
    std::string fifo(const std::string& name) {
        std::string path = directory / name;
        ::mkfifo(path.c_str(), 0600);
        return path;
    }

    static std::optional<std::string> messageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const VelmoComputerUseError& error) {
            return error.humanMessage();
        }
        return std::nullopt;
    }

    static ClipboardTextRequestPayload textPayload(std::string text) { return {std::move(text), std::nullopt, std::nullopt}; }
    static ClipboardImageRequestPayload imagePayload(std::string path) { return {std::move(path), std::nullopt, std::nullopt}; }

};

TEST_F(ClipboardWritesTest, textIsWrittenUntrimmedAndCountedInCharactersAndBytes) {
    ClipboardTextRequestPayload payload = textPayload("  \u65e5\u672c  ");
    payload.targetPid = 77;
    ClipboardTextResult first = TextExecutor::writeClipboardText(payload);
    EXPECT_EQ(desktop.pasteboard->writtenTexts(), std::vector<std::string>{"  \u65e5\u672c  "});
    EXPECT_EQ(first.charCount, 6);
    EXPECT_EQ(first.byteCount, 10);
    EXPECT_EQ(first.targetSummary, "pid=77");
    ClipboardTextResult second = TextExecutor::writeClipboardText(textPayload("again"));
    EXPECT_GT(second.changeCount, first.changeCount);
    EXPECT_EQ(second.targetSummary, std::nullopt);
}

TEST_F(ClipboardWritesTest, textLimitsAreCheckedBeforeTheLease) {
    auto holder = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    std::string threeByteLetters;
    for (int index = 0; index < 21846; ++index) threeByteLetters += "\u65e5";  // 65,538 bytes
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"   \n", "Text clipboard payload must not be empty."},
        {std::string(65537, 'a'), "Text clipboard payload is too large."},
        {threeByteLetters, "Text clipboard payload is too large."},
        {std::string(65536, 'a'), "Another Velmo operation owns foreground input; retry after it completes."},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardText(textPayload(text)); }), message) << text.size();
    }
    EXPECT_TRUE(desktop.pasteboard->writtenTexts().empty());
}

TEST_F(ClipboardWritesTest, imageFilesAreCheckedBeforeTheLeaseAndRawBytesFollowTheExtension) {
    std::string image = std::string(fake::FakePasteboard::imageMagic) + "pixels";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  ", "Image clipboard payload requires an image path."},
        {file("picture.bmp", image), "Image clipboard payload must be a supported image file."},
        {directory / "missing.png", "Image clipboard file is not readable."},
        {file("empty.png", ""), "Image clipboard file is empty."},
        {file("text.png", "not an image"), "Image clipboard file could not be decoded."},
        {fifo("pipe.png"), "Image clipboard file is not readable."},
        {folder("folder.png"), "Image clipboard file is not readable."},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(path)); }), message) << path;
    }
    EXPECT_TRUE(desktop.pasteboard->writtenImageFormats().empty());

    ClipboardImageResult png = TextExecutor::writeClipboardImage(imagePayload(" " + file("shot.PNG", image) + " "));
    EXPECT_EQ(png.fileExtension, "png");
    EXPECT_EQ(png.byteCount, static_cast<std::int64_t>(image.size()));
    TextExecutor::writeClipboardImage(imagePayload(file("photo.jpeg", image)));
    TextExecutor::writeClipboardImage(imagePayload(file("anim.gif", image)));
    EXPECT_EQ(desktop.pasteboard->writtenImageFormats(), (std::vector<ImageFormat>{ImageFormat::png, ImageFormat::jpeg, ImageFormat::other}));
}

TEST_F(ClipboardWritesTest, anImageDeclaringMoreThanFortyMegapixelsIsRefusedBeforeDecoding) {
    std::string magic(fake::FakePasteboard::imageMagic);
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("fits.png", magic + "8000x5000;"))); }), std::nullopt);
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("bomb.png", magic + "20000x20000;"))); }),
              "Image clipboard file is too large.");
    EXPECT_EQ(desktop.pasteboard->writtenImageFormats().size(), 1u);
}

TEST_F(ClipboardWritesTest, anImageOverThirtyTwoMebibytesIsRefused) {
    std::string limit = std::string(fake::FakePasteboard::imageMagic) + std::string(33'554'432 - fake::FakePasteboard::imageMagic.size(), 'p');
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("limit.png", limit))); }), std::nullopt);
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("over.png", limit + "p"))); }), "Image clipboard file is too large.");
}

}  // namespace
}  // namespace velmo
