/*
 * Calls TextExecutor's clipboard writes in process and asks the fake desktop's pasteboard what was
 * decoded and written. Small helpers put files, folders and pipes into the temporary directory and
 * turn a thrown error into its message, so that tables of inputs can be held against expected
 * messages. Refusals are mostly checked twice: by the message, and by what must not have happened
 * on the pasteboard. Its records add up within a test, so an accepted write early in a test counts
 * in the checks at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "encoded_images.h"
#include "input/foreground_executor_fixture.h"
#include "ocr/ocr_test_images.h"
#include "input/text_executor.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

class ClipboardWritesTest : public testing::ForegroundExecutorTest {
protected:
    std::string file(const std::string& name, const std::string& contents) {
        std::string path = directory / name;
        // The unnamed stream closes at the end of the statement, so the file is complete when its
        // path is returned. A name used twice replaces the earlier contents.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Built from a range and not from a C string, so zero bytes inside an image are kept.
    std::string file(const std::string& name, const std::vector<std::uint8_t>& contents) { return file(name, std::string(contents.begin(), contents.end())); }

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

    // No value means that the call went through. Exceptions of other types are not caught and fail
    // the test.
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
    // Two spaces, two characters of three bytes each, two spaces: 6 characters and 10 bytes.
    // Trimming would give 2 and 6.
    ClipboardTextRequestPayload payload = textPayload("  \u65e5\u672c  ");
    payload.targetPid = 77;
    ClipboardTextResult first = TextExecutor::writeClipboardText(payload);
    EXPECT_EQ(desktop.pasteboard->writtenTexts(), std::vector<std::string>{"  \u65e5\u672c  "});
    EXPECT_EQ(first.charCount, 6);
    EXPECT_EQ(first.byteCount, 10);
    EXPECT_EQ(first.targetSummary, "pid=77");
    ClipboardTextResult second = TextExecutor::writeClipboardText(textPayload("again"));
    EXPECT_GT(second.changeCount, first.changeCount);
    // Without a targetPid there is no summary at all, not an empty one.
    EXPECT_EQ(second.targetSummary, std::nullopt);
}

TEST_F(ClipboardWritesTest, textLimitsAreCheckedBeforeTheLease) {
    // Held to the end of the test. A text that passes its own checks therefore fails on the busy
    // lease, which shows that the checks ran first.
    auto holder = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    std::string threeByteLetters;
    // Only 21,846 characters, so a limit counted in characters would let this through; the limit
    // counts bytes.
    for (int index = 0; index < 21846; ++index) threeByteLetters += "\u65e5";  // 65,538 bytes
    // Blank text counts as empty although accepted text is written untrimmed. 65,537 bytes are
    // refused for size, while 65,536 get as far as the lease.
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

TEST_F(ClipboardWritesTest, imageFilesAreCheckedBeforeTheLeaseAndTheirFormatIsTheirBytes) {
    std::vector<std::uint8_t> png = testing::pngHeaderBytes(64, 48);
    // The bytes in picture.bmp are a PNG's, so its refusal rests on the name. In cut.png the 20
    // bytes hold the signature (8), chunk length and type (8) and the width (4), but no height.
    // The FIFO and the folder carry a .png name, so they pass the name check and must be refused
    // as not readable.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  ", "Image clipboard payload requires an image path."},
        {file("picture.bmp", png), "Image clipboard payload must be a supported image file."},
        {directory / "missing.png", "Image clipboard file is not readable."},
        {file("empty.png", ""), "Image clipboard file is empty."},
        {file("text.png", "not an image"), "Image clipboard file could not be decoded."},
        {file("cut.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 20)), "Image clipboard file could not be decoded."},
        {fifo("pipe.png"), "Image clipboard file is not readable."},
        {folder("folder.png"), "Image clipboard file is not readable."},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(path)); }), message) << path;
    }
    EXPECT_TRUE(desktop.pasteboard->decodedImageFormats().empty()) << "no decoder saw a file without a readable header";
    EXPECT_TRUE(desktop.pasteboard->writtenImageFormats().empty());

    // Spaces around the path are dropped and the extension is matched without regard to case; the
    // result reports it in lower case.
    ClipboardImageResult shot = TextExecutor::writeClipboardImage(imagePayload(" " + file("shot.PNG", png) + " "));
    EXPECT_EQ(shot.fileExtension, "png");
    EXPECT_EQ(shot.byteCount, static_cast<std::int64_t>(png.size()));
    TextExecutor::writeClipboardImage(imagePayload(file("photo.jpeg", testing::greyJpeg(64, 48))));
    TextExecutor::writeClipboardImage(imagePayload(file("anim.gif", testing::onePixelGif())));
    // A JPEG named .png is decoded, and offered, as the JPEG it is.
    TextExecutor::writeClipboardImage(imagePayload(file("misnamed.png", testing::greyJpeg(64, 48))));
    // In the order of the four writes above. The last entry is jpeg because the contents decide,
    // not the .png name.
    const std::vector<ImageFileFormat> formats{ImageFileFormat::png, ImageFileFormat::jpeg, ImageFileFormat::gif, ImageFileFormat::jpeg};
    EXPECT_EQ(desktop.pasteboard->decodedImageFormats(), formats);
    EXPECT_EQ(desktop.pasteboard->writtenImageFormats(), formats);
}

TEST_F(ClipboardWritesTest, anImageTheDecoderRefusesIsNotWritten) {
    // The header is sound here, so the refusal comes from the decoder; its message is the one used
    // for an unreadable header.
    desktop.pasteboard->setDecodes(false);
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("broken.png", testing::pngHeaderBytes(64, 48)))); }),
              "Image clipboard file could not be decoded.");
    EXPECT_TRUE(desktop.pasteboard->writtenImageFormats().empty());
}

// The size is read from the header; a decoder would allocate the whole
// picture before refusing it.
TEST_F(ClipboardWritesTest, anImageDeclaringMoreThanFortyMegapixelsIsRefusedBeforeAnyDecoderSeesIt) {
    // 8,000 x 5,000 is exactly 40,000,000 pixels, which is still accepted.
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("fits.png", testing::pngHeaderBytes(8000, 5000)))); }), std::nullopt);
    auto bombs = testing::imageBombs();
    // One more row makes 40,008,000 pixels.
    bombs.emplace_back("over.png", testing::pngHeaderBytes(8000, 5001));
    for (const auto& [name, bytes] : bombs) {
        EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file(name, bytes))); }), "Image clipboard file is too large.") << name;
    }
    // The single entry is fits.png; none of the refused images added one.
    EXPECT_EQ(desktop.pasteboard->decodedImageFormats().size(), 1u);
    EXPECT_EQ(desktop.pasteboard->writtenImageFormats().size(), 1u);
}

TEST_F(ClipboardWritesTest, anImageOverThirtyTwoMebibytesIsRefused) {
    std::vector<std::uint8_t> limit = testing::pngHeaderBytes(64, 48);
    // 32 x 1,024 x 1,024 bytes, the largest size accepted. The padding follows the header, so the
    // declared size stays 64 x 48 and the length alone is tested.
    limit.resize(33'554'432, 'p');
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("limit.png", limit))); }), std::nullopt);
    // One byte over the limit.
    limit.push_back('p');
    EXPECT_EQ(messageOf([&] { TextExecutor::writeClipboardImage(imagePayload(file("over.png", limit))); }), "Image clipboard file is too large.");
}

}  // namespace
}  // namespace velmo
