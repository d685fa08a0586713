// What a launched application is given to publish its tree, as tables.

#include "platform/linux/apps/accessible_launch.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The result is compared as an ordered list, so the Qt variables come first, then GTK_MODULES,
// then NO_AT_BRIDGE.
TEST(AccessibleLaunch, qtIsAskedToPublishAndGtkLoadsTheBridgeWithoutLosingItsOtherModules) {
    struct Case {
        std::vector<std::string> environment;
        Settings expected;
    };
    const Settings qt{{"QT_ACCESSIBILITY", "1"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    auto with = [&](Settings more) {
        Settings all = qt;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // An empty GTK_MODULES counts as unset, so no stray colon leads the list, and a list that
    // already names atk-bridge stays as it is. GTK_MODULES_X must not be taken for GTK_MODULES by
    // its prefix. NO_AT_BRIDGE is overridden only when it would switch the bridge off; a value of
    // 0 needs no entry.
    const std::vector<Case> cases{
        {{"PATH=/usr/bin"}, with({{"GTK_MODULES", "gail:atk-bridge"}})},
        {{"GTK_MODULES="}, with({{"GTK_MODULES", "gail:atk-bridge"}})},
        {{"GTK_MODULES=canberra-gtk-module"}, with({{"GTK_MODULES", "canberra-gtk-module:gail:atk-bridge"}})},
        {{"GTK_MODULES=atk-bridge"}, with({{"GTK_MODULES", "atk-bridge"}})},
        {{"NO_AT_BRIDGE=1", "GTK_MODULES_X=1"}, with({{"GTK_MODULES", "gail:atk-bridge"}, {"NO_AT_BRIDGE", "0"}})},
        {{"NO_AT_BRIDGE=0"}, with({{"GTK_MODULES", "gail:atk-bridge"}})},
    };
    for (const auto& launch : cases) {
        EXPECT_EQ(linux_desktop::accessibilityEnvironment(launch.environment), launch.expected) << ::testing::PrintToString(launch.environment);
    }
}

TEST(AccessibleLaunch, chromiumFamilyProgramsGetRendererAccessibilityRightAfterTheProgram) {
    // The program is recognised by its whole file name, with or without a folder or quotes, so
    // chromiumish gets nothing. The flag goes before the first argument and is not added twice. An
    // empty line or an unclosed quote comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"chromium %U", "chromium --force-renderer-accessibility %U"},
        {"/usr/bin/chromium", "/usr/bin/chromium --force-renderer-accessibility"},
        {"\"/opt/google/chrome/google-chrome\" --incognito", "\"/opt/google/chrome/google-chrome\" --force-renderer-accessibility --incognito"},
        {"/usr/share/code/code --unity-launch %F", "/usr/share/code/code --force-renderer-accessibility --unity-launch %F"},
        {"chromium --force-renderer-accessibility %U", "chromium --force-renderer-accessibility %U"},
        {"firefox-esr %u", "firefox-esr %u"},
        {"chromiumish %U", "chromiumish %U"},
        {"", ""},
        {"\"unterminated", "\"unterminated"},
    };
    for (const auto& [exec, expected] : cases) EXPECT_EQ(linux_desktop::withRendererAccessibility(exec), expected) << exec;
}

}  // namespace
}  // namespace velmo
