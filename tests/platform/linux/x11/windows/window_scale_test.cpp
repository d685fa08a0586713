// Which X window a toolkit's window is and at which scale it is drawn, from
// frames measured on this desktop (GTK 3, GTK 4, Qt 5/6 under openbox).

#include <gtest/gtest.h>

#include "platform/linux/x11/windows/window_scale.h"

namespace velmo::linux_desktop {
namespace {

Rect rect(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }

struct ScaleCase {
    const char* name;
    Rect toolkitWindow;
    std::vector<Rect> serverWindows;
    std::optional<double> scale;  // none: the scale cannot be known
    Rect screenFrame;             // the X window chosen
};

// Frames as the toolkits reported them beside the X server's client window
// and openbox's frame around it.
const std::vector<ScaleCase> scaleCases{
    {"gtk3 unscaled: its window with the manager's frame", rect(419, 337, 442, 125), {rect(419, 337, 442, 125), rect(420, 357, 440, 100)}, 1,
     rect(419, 337, 442, 125)},
    {"gtk3 at 2: the frame halved and rounded outwards", rect(99, 143, 442, 113), {rect(199, 287, 882, 225), rect(200, 307, 880, 200)}, 2,
     rect(199, 287, 882, 225)},
    {"gtk4 at 2: the origin as the screen has it, the size halved", rect(200, 307, 440, 100), {rect(199, 287, 882, 125), rect(200, 307, 880, 200)}, 2,
     rect(200, 307, 880, 200)},
    {"qt at 2: every coordinate halved", rect(100, 154, 440, 100), {rect(199, 134, 882, 225), rect(200, 307, 880, 200)}, 2,
     rect(200, 307, 880, 200)},
    {"qt at 1.5", rect(207, 221, 440, 100), {rect(309, 312, 662, 175), rect(310, 332, 660, 150)}, 1.5, rect(310, 332, 660, 150)},
    {"a popup menu, no manager's frame", rect(300, 200, 150, 90), {rect(300, 200, 150, 90)}, 1, rect(300, 200, 150, 90)},
    {"among other windows of the process, the one at its place", rect(50, 60, 400, 300),
     {rect(700, 500, 400, 300), rect(100, 120, 800, 600)}, 2, rect(100, 120, 800, 600)},
    {"gtk4 drawing its own decorations: a band of 5 px around its frame inside its X window", rect(195, 125, 880, 540),
     {rect(195, 125, 890, 550), rect(195, 125, 890, 550)}, 1, rect(195, 125, 890, 550)},
    {"a band around a frame drawn at 2 is not taken for sure", rect(200, 300, 440, 270), {rect(200, 300, 890, 550)}, std::nullopt, {}},
    {"a band wider than any toolkit draws", rect(195, 125, 880, 540), {rect(195, 125, 1000, 660)}, std::nullopt, {}},
    {"no X window of that size", rect(50, 60, 400, 300), {rect(100, 120, 640, 600)}, std::nullopt, {}},
    {"width and height at different scales", rect(50, 60, 400, 300), {rect(100, 120, 800, 300)}, std::nullopt, {}},
    {"no X window at all", rect(50, 60, 400, 300), {}, std::nullopt, {}},
    {"two windows at one size and two places that both fit", rect(100, 100, 400, 300), {rect(100, 100, 400, 300), rect(200, 200, 800, 600)},
     std::nullopt, {}},
    {"too small to measure", rect(10, 10, 4, 4), {rect(20, 20, 8, 8)}, std::nullopt, {}},
    {"a scale beyond any toolkit's", rect(10, 10, 100, 100), {rect(20, 20, 800, 800)}, std::nullopt, {}},
};

TEST(WindowScaleTest, theToolkitsWindowIsTheXWindowThatFitsItAtOneScaleAndNoneWhenUnsure) {
    for (const auto& scaleCase : scaleCases) {
        auto space = windowSpaceAmong(scaleCase.toolkitWindow, scaleCase.serverWindows);
        ASSERT_EQ(space.has_value(), scaleCase.scale.has_value()) << scaleCase.name;
        if (!space) continue;
        EXPECT_EQ(space->scale, *scaleCase.scale) << scaleCase.name;
        EXPECT_EQ(space->screenFrame, scaleCase.screenFrame) << scaleCase.name;
    }
}

TEST(WindowSpaceTest, framesAndPointsGoBetweenTheToolkitsPixelsAndTheScreensBothWays) {
    // GTK 3 at 2: a button painted at 241,347 240x120.
    WindowSpace gtk3{{99, 143}, rect(199, 287, 882, 225), 2};
    EXPECT_EQ(toScreen(gtk3, rect(120, 173, 120, 60)), rect(241, 347, 240, 120));
    EXPECT_EQ(toToolkit(gtk3, {361, 407}), (Point{180, 203}));
    // GTK 4 at 2: offsets from the origin the screen has.
    WindowSpace gtk4{{200, 307}, rect(200, 307, 880, 200), 2};
    EXPECT_EQ(toScreen(gtk4, rect(220, 327, 120, 60)), rect(240, 347, 240, 120));
    EXPECT_EQ(toToolkit(gtk4, {360, 407}), (Point{280, 357}));
    // Qt at 1.5.
    WindowSpace qt{{207, 221}, rect(310, 332, 660, 150), 1.5};
    EXPECT_EQ(toScreen(qt, rect(227, 241, 120, 60)), rect(340, 362, 180, 90));
    // At scale 1 the toolkit's numbers are kept exactly, even a pixel off
    // the X window's place.
    WindowSpace unscaled{{419, 337}, rect(420, 337, 442, 125), 1};
    EXPECT_EQ(toScreen(unscaled, rect(440, 357, 120, 60)), rect(440, 357, 120, 60));
    EXPECT_EQ(toToolkit(unscaled, {500, 400}), (Point{500, 400}));
}

}  // namespace
}  // namespace velmo::linux_desktop
