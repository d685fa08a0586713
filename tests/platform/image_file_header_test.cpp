// The size an image file declares, read from its header alone.

#include "platform/image_file_header.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "encoded_images.h"
#include "ocr/ocr_test_images.h"
#include "png_bomb.h"

namespace velmo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text given as a literal ends at its first zero byte, so the builders below pass bytes that may
// be zero as lists and use this for signatures and plain text.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Concatenates the parts in the order given. A braced part such as {0x80, 0, 0} is three literal
// bytes, while Bytes(6, 0) is six zeros; writing the latter with braces would give just two bytes.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The casts keep the low 16 bits and drop the rest, which lets little32 hand over its whole value
// for the lower half: 0x00012345 becomes 45 23 and then 01 00.
Bytes little16(std::uint32_t value) { return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }
Bytes little32(std::uint32_t value) { return joined({little16(value), little16(value >> 16)}); }
Bytes big16(std::uint32_t value) { return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}; }

// A GIF screen with frames of the given places and sizes (left, top, width,
// height), each with one sub-block of data.
Bytes gif(std::uint16_t width, std::uint16_t height, std::vector<std::array<std::uint16_t, 4>> frames, bool trailer = true) {
    // The signature, screen size, flags and colour table take 19 bytes, and the extension below
    // brings the file to 27 before the first frame. The flag 0x80 announces the table, so a reader
    // has to step over its six bytes to find the blocks.
    Bytes file = joined({bytesOf("GIF89a"), little16(width), little16(height), {0x80, 0, 0}, Bytes(6, 0)});  // a two-colour table
    file = joined({file, {0x21, 0xf9, 4, 0, 0, 0, 0, 0}});                                                     // a graphic control extension
    for (const auto& [left, top, frameWidth, frameHeight] : frames) {
        // Each frame takes 15 bytes: nine for the separator, place and size, then the flags, the
        // code size, a two-byte sub-block with its length, and the zero that ends the data. One
        // frame therefore ends at byte 42, and the case cut at 47 stops inside the second frame's
        // descriptor, after its left and top.
        file = joined({file, {0x2c}, little16(left), little16(top), little16(frameWidth), little16(frameHeight), {0, 2, 2, 0x4c, 0x01, 0}});
    }
    if (trailer) file.push_back(0x3b);
    return file;
}

// The RIFF size counts what follows it: 4 bytes of WEBP, 4 of chunk name, 4 of chunk size and the
// data, hence the 12.
Bytes riff(std::string_view chunk, Bytes data) { return joined({bytesOf("RIFF"), little32(static_cast<std::uint32_t>(data.size() + 12)), bytesOf("WEBP"), bytesOf(chunk), little32(static_cast<std::uint32_t>(data.size())), data}); }

// The header size at byte 14 decides how the size fields are read: 12 means two 16-bit numbers, 40
// means two signed 32-bit ones. The zeros at the end keep the file long enough for the rest of
// either header.
Bytes bmp(std::uint32_t headerSize, Bytes sizeFields) { return joined({bytesOf("BM"), Bytes(12, 0), little32(headerSize), sizeFields, Bytes(40, 0)}); }

// A big-endian TIFF whose first directory gives the sizes as SHORTs.
Bytes bigEndianTiff(std::uint16_t width, std::uint16_t height) {
    // Type 3 is a SHORT, and a single one sits in the first two bytes of the four-byte value
    // field. A reader that took the whole field as one number would see 640 as 640 * 65536.
    auto entry = [](std::uint16_t tag, std::uint16_t value) { return joined({big16(tag), big16(3), {0, 0, 0, 1}, big16(value), {0, 0}}); };
    return joined({bytesOf("MM"), big16(42), {0, 0, 0, 8}, big16(3), entry(254, 0), entry(256, width), entry(257, height), {0, 0, 0, 0}});
}

// A BigTIFF whose sizes are LONG8s.
Bytes bigTiff(std::uint64_t width, std::uint64_t height) {
    // The upper half is written from a shifted 64-bit value, so sizes such as 1 << 40 survive the
    // casts to 32 bits.
    auto little64 = [](std::uint64_t value) { return joined({little32(static_cast<std::uint32_t>(value)), little32(static_cast<std::uint32_t>(value >> 32))}); };
    auto entry = [&](std::uint16_t tag, std::uint64_t value) { return joined({little16(tag), little16(16), little64(1), little64(value)}); };
    // The BigTIFF header is 16 bytes long, which is why the directory offset is 16. Its entry
    // count, value counts, values and next-directory offset are all 64-bit here.
    return joined({bytesOf("II"), little16(43), little16(8), little16(0), little64(16), little64(2), entry(256, width), entry(257, height), little64(0)});
}

// A JPEG whose EXIF segment carries what looks like a frame header (a
// thumbnail's) before the real one.
Bytes jpegWithThumbnail() {
    Bytes jpeg = testing::greyJpeg(300, 200);
    // The segment length counts its own two bytes plus 15 of payload: 4 for Exif and 11 after it.
    // The payload's ff c0 declares a 9 by 9 frame, so a reader that searches for the marker
    // instead of skipping by length would answer 9 by 9 rather than 300 by 200.
    Bytes exif = joined({{0xff, 0xe1}, big16(2 + 15), bytesOf("Exif"), {0, 0, 0xff, 0xc0, 0, 11, 8, 0, 9, 0, 9}});
    // The segment goes in after the two-byte start-of-image marker, which has to stay first.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

Bytes cut(Bytes bytes, std::size_t size) {
    // A size beyond the end would pad with zeros instead of cutting, so callers pass one smaller
    // than the file.
    bytes.resize(size);
    return bytes;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// An empty expected value means the reader has to give no answer.
struct HeaderCase {
    std::string name;
    Bytes bytes;
    std::optional<ImageFileHeader> expected;
};

// The pixel count takes each frame as a full canvas: a 10 by 20 GIF with three frames counts 600
// pixels, however small the later frames are. The product is not guarded against overflow, so the
// cases with enormous sizes spell out their expected value instead of calling this.
ImageFileHeader header(ImageFileFormat format, std::int64_t width, std::int64_t height, std::int64_t frames = 1) { return {format, width, height, width * height * frames}; }

class ImageFileHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImageFileHeaders, sayTheDeclaredSizeOrNothing) {
    auto read = readImageFileHeader(GetParam().bytes);
    const auto& expected = GetParam().expected;
    // Fatal on purpose: once both sides agree on having a value, the early return covers the empty
    // case and the dereferences below are valid.
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (!expected) return;
    EXPECT_EQ(read->format, expected->format);
    EXPECT_EQ(read->width, expected->width);
    EXPECT_EQ(read->height, expected->height);
    EXPECT_EQ(read->pixelCount, expected->pixelCount);
}

// The count expected when the real product does not fit: 0xffffffff squared is about 1.8e19, and
// this limit is about 9.2e18. The reader has to stop at the limit rather than wrap around.
constexpr auto most = std::numeric_limits<std::int64_t>::max();

// Several numbers are stored in disguise. Lossy WebP keeps a scale in the top two bits, so 0x4000
// | 320 reads as 320. Lossless and extended WebP store sizes less one: 99 means 100, and 1f 4e 00
// is 19999, meaning 20000. A GIF frame at 5000 that is 60000 wide stretches a screen of 10 to
// 65000. The PNG cut at 23 bytes lacks the last byte of its height. A negative BMP height only
// means top-down rows, while a negative width is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFileHeaders,
    ::testing::Values(
        HeaderCase{"png", testing::pngHeaderBytes(640, 480), header(ImageFileFormat::png, 640, 480)},
        HeaderCase{"pngBomb", testing::pngBomb(20000, 20000), header(ImageFileFormat::png, 20000, 20000)},
        HeaderCase{"pngLargestDeclarable", testing::pngHeaderBytes(0xffffffff, 0xffffffff), ImageFileHeader{ImageFileFormat::png, 0xffffffff, 0xffffffff, most}},
        HeaderCase{"pngCutInItsHeader", cut(testing::pngHeaderBytes(640, 480), 23), std::nullopt},
        HeaderCase{"pngWithoutHeaderChunk", joined({cut(testing::pngHeaderBytes(640, 480), 12), bytesOf("IDAT"), Bytes(8, 1)}), std::nullopt},
        HeaderCase{"pngOfNoWidth", testing::pngHeaderBytes(0, 480), std::nullopt},
        HeaderCase{"jpeg", testing::greyJpeg(300, 200), header(ImageFileFormat::jpeg, 300, 200)},
        HeaderCase{"jpegBomb", testing::greyJpeg(20000, 20000, testing::ImageData::cutShort), header(ImageFileFormat::jpeg, 20000, 20000)},
        HeaderCase{"jpegWithAThumbnailInItsExif", jpegWithThumbnail(), header(ImageFileFormat::jpeg, 300, 200)},
        HeaderCase{"jpegCutBeforeItsFrame", cut(testing::greyJpeg(300, 200), 30), std::nullopt},
        HeaderCase{"jpegScanBeforeAnyFrame", joined({{0xff, 0xd8, 0xff, 0xda, 0, 2}, Bytes(20, 0)}), std::nullopt},
        HeaderCase{"jpegOfNoHeight", testing::greyJpeg(300, 0), std::nullopt},
        HeaderCase{"tiff", testing::bilevelTiff(300, 200), header(ImageFileFormat::tiff, 300, 200)},
        HeaderCase{"tiffBomb", testing::bilevelTiff(20000, 20000, testing::ImageData::cutShort), header(ImageFileFormat::tiff, 20000, 20000)},
        HeaderCase{"tiffBigEndianWithShortSizes", bigEndianTiff(640, 480), header(ImageFileFormat::tiff, 640, 480)},
        HeaderCase{"bigTiff", bigTiff(70000, 3), header(ImageFileFormat::tiff, 70000, 3)},
        HeaderCase{"bigTiffBeyondCounting", bigTiff(std::uint64_t{1} << 40, std::uint64_t{1} << 40), ImageFileHeader{ImageFileFormat::tiff, std::int64_t{1} << 40, std::int64_t{1} << 40, most}},
        HeaderCase{"tiffDirectoryOutsideTheFile", joined({bytesOf("II"), little16(42), little32(4000)}), std::nullopt},
        HeaderCase{"tiffCutInItsDirectory", cut(testing::bilevelTiff(300, 200), 30), std::nullopt},
        HeaderCase{"gif", gif(10, 20, {{0, 0, 10, 20}}), header(ImageFileFormat::gif, 10, 20)},
        HeaderCase{"gifKeepsEveryFrame", gif(10, 20, {{0, 0, 10, 20}, {0, 0, 5, 5}, {2, 2, 3, 3}}), header(ImageFileFormat::gif, 10, 20, 3)},
        HeaderCase{"gifFrameReachingPastItsScreen", gif(10, 20, {{5000, 0, 60000, 20}}), header(ImageFileFormat::gif, 65000, 20)},
        HeaderCase{"gifCutAfterItsFirstFrame", cut(gif(10, 20, {{0, 0, 10, 20}, {0, 0, 10, 20}}, false), 47), header(ImageFileFormat::gif, 10, 20)},
        HeaderCase{"gifWithoutFrames", gif(10, 20, {}), std::nullopt},
        HeaderCase{"webpLossy", riff("VP8 ", joined({{0, 0, 0, 0x9d, 0x01, 0x2a}, little16(0x4000 | 320), little16(240)})), header(ImageFileFormat::webp, 320, 240)},
        HeaderCase{"webpLossless", riff("VP8L", joined({{0x2f}, little32((99u) | (49u << 14))})), header(ImageFileFormat::webp, 100, 50)},
        HeaderCase{"webpExtended", riff("VP8X", joined({Bytes(4, 0), {0x1f, 0x4e, 0x00}, {0x1f, 0x4e, 0x00}})), header(ImageFileFormat::webp, 20000, 20000)},
        HeaderCase{"webpOfAnotherChunk", riff("ALPH", Bytes(10, 0)), std::nullopt},
        HeaderCase{"bmpCore", bmp(12, joined({little16(64), little16(32)})), header(ImageFileFormat::bmp, 64, 32)},
        HeaderCase{"bmpTopDown", bmp(40, joined({little32(640), little32(static_cast<std::uint32_t>(-480))})), header(ImageFileFormat::bmp, 640, 480)},
        HeaderCase{"bmpOfNegativeWidth", bmp(40, joined({little32(static_cast<std::uint32_t>(-640)), little32(480)})), std::nullopt},
        HeaderCase{"pnmWithAComment", bytesOf("P5\n# made by hand\n40000 20\n255\n"), header(ImageFileFormat::pnm, 40000, 20)},
        HeaderCase{"pnmWithoutHeight", bytesOf("P6 12"), std::nullopt},
        HeaderCase{"pnmOfTooManyDigits", bytesOf("P4 123456789012 1\n"), std::nullopt},
        HeaderCase{"nothing", Bytes{}, std::nullopt},
        HeaderCase{"text", bytesOf("not an image at all"), std::nullopt},
        HeaderCase{"signatureOnly", bytesOf("GIF"), std::nullopt}),
    [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace velmo
