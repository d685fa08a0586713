// Screen capture on the headless desktop: the picture is a PNG of what the
// region holds on screen, at the size asked for.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/x11/capture/screen_capture.h"

namespace velmo {
namespace {

// The decoded picture's size; absent when the bytes are no PNG.
std::optional<std::pair<int, int>> decodedSize(const std::vector<std::uint8_t>& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
    std::optional<std::pair<int, int>> size;
    if (GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    if (!written) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return size;
}

TEST(ScreenCaptureDesktopTest, theScreenARegionAndADownscaleComeBackAsPngsOfTheirSize) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    linux_desktop::X11ScreenCapture capture;
    struct SizeCase {
        std::optional<Rect> region;
        double scale;
        std::optional<std::pair<int, int>> size;
    };
    const std::vector<SizeCase> cases{
        {std::nullopt, 1.0, std::pair{1280, 800}},
        {std::nullopt, 0.5, std::pair{640, 400}},
        {Rect{{10, 20}, {100, 50}}, 1.0, std::pair{100, 50}},
        {Rect{{1200, 780}, {200, 100}}, 1.0, std::pair{80, 20}},  // clipped to the screen
        {Rect{{2000, 2000}, {10, 10}}, 1.0, std::nullopt},       // off the screen
        {Rect{{1e300, 0}, {10, 10}}, 1.0, std::nullopt},             // far outside any integer
        {Rect{{0, 0}, {std::nan(""), 10}}, 1.0, std::nullopt},
        {std::nullopt, 0.0, std::nullopt},
        {std::nullopt, 1.5, std::nullopt},
    };
    for (const auto& testCase : cases) {
        auto captured = capture.capturePng(testCase.region, testCase.scale);
        ASSERT_EQ(captured.has_value(), testCase.size.has_value()) << testCase.scale;
        if (!captured) continue;
        EXPECT_EQ(std::pair(static_cast<int>(captured->width), static_cast<int>(captured->height)), *testCase.size);
        EXPECT_EQ(decodedSize(captured->png), testCase.size);
    }
    EXPECT_EQ(capture.screenSize(), (Size{1280, 800}));
    auto clipped = capture.capturePng(Rect{{-30, 780}, {100, 100}}, 0.5);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->area, (Rect{{0, 780}, {70, 20}})) << "the area is the part on the screen, before scaling";
}

}  // namespace
}  // namespace velmo
