// GTK 2's menus against the AT-SPI backend: GTK 2's bridge sets no showing
// state on menu items, and keeps their extents where they stood once a
// menu has shown, open or closed (GIMP's File menu after Escape).

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>

#include "child_program.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "titled_element.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;

class Gtk2MenuDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK2_MENU_FIXTURE}, [] { ::setenv("GTK_MODULES", "gail:atk-bridge", 1); });
        file = testing::eventually(
            [&]() -> std::optional<AXElement> {
                AXElement application = accessibility.applicationElement(fixture->pid());
                if (application.owner.empty()) return std::nullopt;
                return findTitled(accessibility, application, "File");
            },
            [](const std::optional<AXElement>& found) { return found.has_value(); });
        ASSERT_TRUE(file) << "the fixture never showed its menu bar";
        firstItem = findTitled(accessibility, *file, "New");
        ASSERT_TRUE(firstItem);
    }

    bool selected() {
        auto value = accessibility.copyAttributeValue(*file, "AXSelected");
        return value.succeeded() && std::get<bool>(*value.value);
    }

    bool settlesAt(bool open) {
        return testing::eventually([&] { return selected(); }, [&](bool now) { return now == open; }, std::chrono::seconds(5)) == open;
    }

    std::shared_ptr<AtspiBus> bus = std::make_shared<AtspiBus>();
    AtspiAccessibility accessibility{bus};
    std::unique_ptr<ChildProgram> fixture;
    std::optional<AXElement> file;
    std::optional<AXElement> firstItem;
};

// Opened, closed and opened again: after the first showing the closed
// menu's items still report where they stood, and only the popup mapped
// there says the menu is open.
TEST_F(Gtk2MenuDesktopTest, aMenuIsOpenOnlyWhileItsPopupIsMapped) {
    EXPECT_FALSE(selected());
    EXPECT_TRUE(accessibility.isClosedMenu(*file));
    for (int round = 1; round <= 2; ++round) {
        ::kill(fixture->pid(), SIGUSR1);
        ASSERT_TRUE(settlesAt(true)) << "round " << round << ": the open menu was not seen";
        EXPECT_FALSE(accessibility.isClosedMenu(*file)) << "round " << round;
        EXPECT_TRUE(accessibility.copyAttributeValue(*firstItem, "AXPosition").succeeded()) << "round " << round;

        ::kill(fixture->pid(), SIGUSR2);
        EXPECT_TRUE(settlesAt(false)) << "round " << round << ": the closed menu still reads as open";
        EXPECT_TRUE(accessibility.isClosedMenu(*file)) << "round " << round;
        EXPECT_FALSE(accessibility.copyAttributeValue(*firstItem, "AXPosition").succeeded()) << "round " << round << ": an item of a closed menu has a place";
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
