// The scale an X desktop announces through its resources.

#include <gtest/gtest.h>

#include "platform/linux/x11/monitors.h"

namespace velmo::linux_desktop {
namespace {

TEST(AnnouncedScaleTest, isTheXftResolutionOver96AndOneWhenNoneIsAnnounced) {
    struct Case {
        const char* resources;
        double scale;
    };
    const std::vector<Case> cases{
        {"Xft.dpi:\t192\n", 2},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi:\t96", 1},
        {"Xft.hinting:\t1\n", 1},
        {"", 1},
        {"Xft.dpi:\tmany\n", 1},
        {"Xft.dpi:\t-5\n", 1},
        {"MyXft.dpi:\t192\n", 1},
    };
    for (const auto& each : cases) EXPECT_EQ(announcedScale(each.resources), each.scale) << each.resources;
}

}  // namespace
}  // namespace velmo::linux_desktop
