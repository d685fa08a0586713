#include "platform/linux/atspi/facade/front_window.h"

#include <gtest/gtest.h>

namespace velmo::linux_desktop {
namespace {

// Two documents of one process, both as large as the screen allows, and
// the window manager's frame around each (a title bar of 24 points).
const Rect maximised{{0, 0}, {1280, 800}};
const Rect maximisedClient{{0, 24}, {1280, 776}};
const Rect palette{{400, 300}, {200, 120}};

struct FrontCase {
    const char* name;
    std::vector<AccessibleWindowAtPoint> windows;
    FrontTopLevel front;
    std::optional<std::size_t> expected;
};

TEST(FrontWindow, theWindowInFrontIsToldByItsFrameThenItsTitleAndNeverGuessed) {
    const std::vector<FrontCase> cases{
        {"one window, whatever frame it reports", {{"Calc", {{5, 5}, {10, 10}}}}, {maximised, maximisedClient, "Writer"}, 0},
        {"the same frame: the title tells the front one, listed second",
         {{"Untitled 1 - Calc", maximised}, {"Untitled 2 - Writer", maximised}},
         {maximised, maximisedClient, "Untitled 2 - Writer"},
         1},
        {"the same client frame: the title tells",
         {{"Untitled 1 - Calc", maximisedClient}, {"Untitled 2 - Writer", maximisedClient}},
         {maximised, maximisedClient, "Untitled 2 - Writer"},
         1},
        {"frames that differ by a toolkit's rounding still fit",
         {{"Main", {{1, 1}, {1279, 799}}}, {"Palette", palette}},
         {palette, palette, ""},
         1},
        {"a frame that fits outweighs a title that repeats",
         {{"Document", maximised}, {"Document", palette}},
         {palette, std::nullopt, "Document"},
         1},
        {"the title alone, when no toolkit frame fits",
         {{"Untitled 1 - Calc", {{0, 30}, {1280, 770}}}, {"Untitled 2 - Writer", {{0, 30}, {1280, 770}}}},
         {maximised, maximisedClient, "Untitled 2 - Writer"},
         1},
        {"the same frame and the same title: cannot be told",
         {{"Untitled 1", maximised}, {"Untitled 1", maximised}},
         {maximised, maximisedClient, "Untitled 1"},
         std::nullopt},
        {"the same frame and no title in front: cannot be told",
         {{"Untitled 1 - Calc", maximised}, {"Untitled 2 - Writer", maximised}},
         {maximised, maximisedClient, ""},
         std::nullopt},
        {"nothing fits: cannot be told, not the first",
         {{"Untitled 1 - Calc", maximised}, {"Untitled 2 - Writer", maximised}},
         {palette, palette, "Find and Replace"},
         std::nullopt},
    };
    for (const auto& frontCase : cases) {
        SCOPED_TRACE(frontCase.name);
        EXPECT_EQ(frontWindowAmong(frontCase.windows, frontCase.front), frontCase.expected);
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
