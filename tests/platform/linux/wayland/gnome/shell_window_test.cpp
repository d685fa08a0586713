// The choices made from GNOME Shell's window records: where a toolkit's
// window-relative positions start, which windows are popups, and the
// records read from the extension's answer.

#include <gtest/gtest.h>

#include "platform/linux/glib/handles.h"
#include "platform/linux/wayland/gnome/shell/shell_window.h"
#include "platform/linux/wayland/gnome/shell/shell_windows.h"

namespace velmo::linux_desktop {
namespace {

Rect rect(double x, double y, double width, double height) { return {{x, y}, {width, height}}; }

// A GTK 3 window draws its shadow inside its surface: the buffer is larger
// than the frame by the shadow on every side.
ShellWindow gtk3Window(pid_t pid, std::string title, double x, double y) {
    ShellWindow window;
    window.pid = pid;
    window.title = std::move(title);
    window.type = "normal";
    window.frame = rect(x, y, 420, 297);
    window.buffer = rect(x - 26, y - 23, 472, 349);
    window.showing = true;
    return window;
}

struct OriginCase {
    const char* name;
    std::vector<ShellWindow> bottomFirst;
    pid_t pid;
    std::string title;
    double width, height;
    std::optional<Rect> expected;
};

class WindowOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(WindowOriginTest, isTheRectangleTheToolkitSizedItsWindowAs) {
    const auto& c = GetParam();
    EXPECT_EQ(windowOrigin(c.bottomFirst, c.pid, c.title, c.width, c.height), c.expected) << c.name;
}

ShellWindow hidden(ShellWindow window) {
    window.showing = false;
    return window;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowOriginTest,
    ::testing::Values(
        // GTK 3 sizes its accessible window as the whole surface.
        OriginCase{"buffer sized", {gtk3Window(7, "Main", 100, 100)}, 7, "Main", 472, 349, rect(74, 77, 472, 349)},
        // GTK 4 sizes it as the frame.
        OriginCase{"frame sized", {gtk3Window(7, "Main", 100, 100)}, 7, "Main", 420, 297, rect(100, 100, 420, 297)},
        OriginCase{"one window, size unknown: its frame", {gtk3Window(7, "Main", 100, 100)}, 7, "", 10, 10, rect(100, 100, 420, 297)},
        OriginCase{"by title among the process's windows",
                   {gtk3Window(7, "Main", 100, 100), gtk3Window(7, "Palette", 600, 100)}, 7, "Main", 472, 349, rect(74, 77, 472, 349)},
        OriginCase{"two alike, neither title nor size tells", {gtk3Window(7, "A", 100, 100), gtk3Window(7, "B", 600, 100)}, 7, "C", 5, 5,
                   std::nullopt},
        OriginCase{"same title and size: the one in front",
                   {gtk3Window(7, "Doc", 100, 100), gtk3Window(7, "Doc", 600, 100)}, 7, "Doc", 420, 297, rect(600, 100, 420, 297)},
        OriginCase{"another process's window is no answer", {gtk3Window(8, "Main", 100, 100)}, 7, "Main", 472, 349, std::nullopt},
        OriginCase{"a minimised window is not where anything shows", {hidden(gtk3Window(7, "Main", 100, 100))}, 7, "Main", 472, 349,
                   std::nullopt}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ShellPopupsTest, areTheShowingMenusAndListsFrontFirst) {
    auto main = gtk3Window(7, "Main", 0, 0);
    auto menu = gtk3Window(7, "", 50, 50);
    menu.type = "popup_menu";
    auto combo = gtk3Window(7, "", 80, 80);
    combo.type = "dropdown_menu";
    auto closed = combo;
    closed.showing = false;
    auto dialog = gtk3Window(7, "Dialog", 10, 10);
    dialog.type = "dialog";
    auto popups = popupsFrontFirst({main, menu, closed, dialog, combo});
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].frame, combo.buffer);
    EXPECT_EQ(popups[1].frame, menu.buffer);
    EXPECT_EQ(popups[0].pid, 7);
}

TEST(ShellTopLevelTest, offersTheSurfaceAndTheWindowInsideItAndNoProcessForZero) {
    auto window = gtk3Window(0, "Main", 100, 100);
    auto top = topLevelOf(window);
    EXPECT_EQ(top.frame, window.buffer);
    EXPECT_EQ(top.clientFrame, window.frame);
    EXPECT_EQ(top.title, "Main");
    EXPECT_FALSE(top.pid);
}

TEST(ShellClientWindowsTest, areTheApplicationsWindowsInMappingOrderOrFrontFirstWithoutPopups) {
    auto older = gtk3Window(7, "Older", 0, 0);
    older.id = 11, older.sequence = 3, older.wmClass = "org.gnome.gedit";
    auto newer = gtk3Window(8, "Newer", 0, 0);
    newer.id = 12, newer.sequence = 9;
    auto server = gtk3Window(9, "Terminal", 0, 0);
    server.id = 15, server.sequence = 11, server.wmClass = "gnome-terminal-server", server.gtkApplicationId = "org.gnome.Terminal";
    auto menu = gtk3Window(7, "", 0, 0);
    menu.id = 13, menu.sequence = 10, menu.type = "popup_menu";
    auto unowned = gtk3Window(0, "Shell dialog", 0, 0);
    unowned.id = 14, unowned.sequence = 1;
    // The newer window stands below the older one, which was raised since.
    std::vector<ShellWindow> bottomFirst{unowned, newer, older, menu, server};

    auto mapping = clientWindowsOf(bottomFirst, WindowOrder::mapping, WindowDetail::classes);
    ASSERT_EQ(mapping.size(), 3u);
    EXPECT_EQ(mapping[0].window, 11u);
    EXPECT_EQ(mapping[0].pid, 7);
    EXPECT_EQ(mapping[0].className, "org.gnome.gedit");
    EXPECT_EQ(mapping[0].instanceName, "org.gnome.gedit");
    EXPECT_FALSE(mapping[0].title);
    EXPECT_EQ(mapping[1].window, 12u);
    EXPECT_FALSE(mapping[1].className) << "no application id is no class";
    // The GApplication's id is the instance name beside the window's class.
    EXPECT_EQ(mapping[2].instanceName, "org.gnome.Terminal");
    EXPECT_EQ(mapping[2].className, "gnome-terminal-server");

    auto front = clientWindowsOf(bottomFirst, WindowOrder::topmostFirst, WindowDetail::withTitles);
    ASSERT_EQ(front.size(), 3u);
    EXPECT_EQ(front[0].window, 15u);
    EXPECT_EQ(front[1].window, 11u);
    EXPECT_EQ(front[1].title, "Older");
    EXPECT_EQ(front[2].window, 12u);
}

TEST(ShellClientWindowsTest, theFrontmostProcessIsTheFocusedWindowsAndNoneWithoutFocus) {
    auto first = gtk3Window(7, "A", 0, 0);
    auto second = gtk3Window(8, "B", 0, 0);
    EXPECT_FALSE(focusedPid({first, second}));
    first.focus = true;
    EXPECT_EQ(focusedPid({first, second}), 7);
}

TEST(ShellPopupSurfaceTest, isTheFrontPopupOfTheProcessThatHoldsThePlace) {
    auto main = gtk3Window(7, "Main", 0, 0);
    auto menu = gtk3Window(7, "", 8, 105);
    menu.type = "dropdown_menu";
    menu.buffer = rect(2, 100, 114, 64);
    auto submenu = menu;
    submenu.buffer = rect(116, 120, 60, 40);
    auto othersMenu = menu;
    othersMenu.pid = 8;
    EXPECT_EQ(popupSurfaceOf({main, menu}, 7, rect(6, 31, 102, 26)), menu.buffer);
    // A place the front popup is too small for is the one behind's.
    EXPECT_EQ(popupSurfaceOf({main, menu, submenu}, 7, rect(6, 31, 102, 26)), menu.buffer);
    EXPECT_EQ(popupSurfaceOf({main, menu, submenu}, 7, rect(6, 5, 40, 26)), submenu.buffer);
    EXPECT_FALSE(popupSurfaceOf({main, othersMenu}, 7, rect(6, 31, 102, 26))) << "another process's popup";
    EXPECT_FALSE(popupSurfaceOf({main}, 7, rect(6, 31, 102, 26))) << "a closed menu has no place";
    auto closed = menu;
    closed.showing = false;
    EXPECT_FALSE(popupSurfaceOf({main, closed}, 7, rect(6, 31, 102, 26)));
}

TEST(ShellWindowRecordTest, readsEveryFieldTheExtensionSendsAndLeavesMissingOnesEmpty) {
    GError* error = nullptr;
    VariantHandle dictionary(g_variant_parse(
        G_VARIANT_TYPE("a{sv}"),
        "{'id': <uint64 3087133960>, 'sequence': <uint32 5>, 'title': <'Format Palette'>, 'pid': <1291>, 'type': <'normal'>, 'client': <'wayland'>, "
        "'wm_class': <'velmo-gtk-fixture'>, 'gtk_application_id': <'org.velmo.Fixture'>, 'frame': <(0, 400, 194, 71)>, 'buffer': <(-26, 377, 246, 123)>, 'focus': <true>, "
        "'minimized': <false>, 'showing': <true>, 'transient_for': <uint64 3087133959>}",
        nullptr, nullptr, &error));
    ASSERT_TRUE(dictionary) << (error ? error->message : "");
    ShellWindow window = shellWindowFrom(dictionary.get());
    EXPECT_EQ(window.id, 3087133960u);
    EXPECT_EQ(window.sequence, 5u);
    EXPECT_EQ(window.title, "Format Palette");
    EXPECT_EQ(window.pid, 1291);
    EXPECT_EQ(window.type, "normal");
    EXPECT_EQ(window.client, "wayland");
    EXPECT_EQ(window.wmClass, "velmo-gtk-fixture");
    EXPECT_EQ(window.gtkApplicationId, "org.velmo.Fixture");
    EXPECT_EQ(window.frame, rect(0, 400, 194, 71));
    EXPECT_EQ(window.buffer, rect(-26, 377, 246, 123));
    EXPECT_TRUE(window.focus);
    EXPECT_TRUE(window.showing);
    EXPECT_EQ(window.transientFor, 3087133959u);

    // A field of another type (a newer extension's, or a broken one) is
    // left empty rather than misread.
    VariantHandle odd(g_variant_parse(G_VARIANT_TYPE("a{sv}"), "{'pid': <'1291'>, 'frame': <(1, 2)>}", nullptr, nullptr, nullptr));
    ShellWindow empty = shellWindowFrom(odd.get());
    EXPECT_EQ(empty.pid, 0);
    EXPECT_EQ(empty.frame, Rect{});
    EXPECT_FALSE(empty.showing);
}

}  // namespace
}  // namespace velmo::linux_desktop
