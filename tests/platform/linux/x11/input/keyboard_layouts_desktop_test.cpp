// Typing and shortcuts on the layouts people use, the active group second
// as often as first, checked in what a GTK entry received; and the person's
// keyboard map, which the service may extend only on keys that carry
// nothing and must give back when the request is over.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
// The header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_program.h"
#include "command_output.h"
#include "input/input_fixture_record.h"
#include "keyboard_map.h"
#include "platform/linux/x11/input/event_posting.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;
using velmo::testing::InputFixtureRecord;
using velmo::testing::TemporaryDirectory;

// The server's keyboard as a client sees it: the core map and the XKB group.
class Keyboard {
public:
    Keyboard() : connection_(xcb_connect(nullptr, nullptr)) {
        auto* reply = xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr);
        std::free(reply);
    }
    ~Keyboard() { xcb_disconnect(connection_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    velmo::testing::KeyboardMap map() { return velmo::testing::keyboardMap(connection_); }

    int group() {
        auto* reply = xcb_xkb_get_state_reply(connection_, xcb_xkb_get_state(connection_, XCB_XKB_ID_USE_CORE_KBD), nullptr);
        int group = reply ? reply->lockedGroup : -1;
        std::free(reply);
        return group;
    }

    void lockGroup(int group) {
        xcb_void_cookie_t cookie =
            xcb_xkb_latch_lock_state_checked(connection_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<std::uint8_t>(group), 0, 0, 0);
        std::free(xcb_request_check(connection_, cookie));
    }

private:
    xcb_connection_t* connection_;
};

struct Layout {
    const char* layouts;
    const char* variants;
    int activeGroup;
};

void useLayout(const Layout& layout, Keyboard& keyboard) {
    std::string command = std::string("setxkbmap -layout '") + layout.layouts + "' -variant '" + layout.variants + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    keyboard.lockGroup(layout.activeGroup);
    ASSERT_EQ(keyboard.group(), layout.activeGroup);
}

class KeyboardLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_INPUT_FIXTURE, record.path()});
        auto shown = record.origin();
        ASSERT_TRUE(shown) << "the fixture never showed its window";
        origin = Point{static_cast<double>(shown->first), static_cast<double>(shown->second)};
        ASSERT_TRUE(record.eventuallyContains("focused"));
    }

    // The desktop's other tests expect the layout the session started with.
    void TearDown() override { (void)std::system("setxkbmap -layout us -variant ''"); }

    // Whether the line came after the first `mark` lines of the record.
    bool eventuallyWrites(const std::string& line) {
        return velmo::testing::eventually(
            [&] {
                auto lines = record.lines();
                return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end(), line) != lines.end();
            },
            [](bool found) { return found; });
    }
    void markRecord() { mark = record.lines().size(); }
    std::string recentLines() {
        auto lines = record.lines();
        return ::testing::PrintToString(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()));
    }

    // Selects all and deletes it, so that the next text starts alone.
    void emptyEntry() {
        markRecord();
        ASSERT_TRUE(events.postKeyEvent({0, true, commandModifierFlag, ""}));
        ASSERT_TRUE(events.postKeyEvent({0, false, commandModifierFlag, ""}));
        ASSERT_TRUE(type("\b"));
        events.giveKeyboardBack();
        ASSERT_TRUE(eventuallyWrites("text ")) << recentLines();
    }

    void clickEntry() {
        markRecord();
        ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseDown, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
        ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseUp, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
        ASSERT_TRUE(eventuallyWrites("entry press"));
    }

    bool type(const std::string& text) {
        for (const auto& scalar : scalars(text)) {
            if (!events.postKeyEvent({0, true, 0, scalar}) || !events.postKeyEvent({0, false, 0, ""})) return false;
        }
        return true;
    }

    static std::vector<std::string> scalars(const std::string& text) {
        std::vector<std::string> each;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = 1;
            auto lead = static_cast<unsigned char>(text[at]);
            if (lead >= 0xf0) length = 4;
            else if (lead >= 0xe0) length = 3;
            else if (lead >= 0xc0) length = 2;
            each.push_back(text.substr(at, length));
            at += length;
        }
        return each;
    }

    TemporaryDirectory directory;
    InputFixtureRecord record{directory / "record"};
    std::unique_ptr<ChildProgram> fixture;
    Point origin;
    X11EventPosting events;
    Keyboard keyboard;
    std::size_t mark = 0;
};

const Layout layouts[] = {
    {"us", "", 0},        {"de", "", 0},        {"fr", "", 0},         {"us", "dvorak", 0},
    {"us,ru", ",", 1},    {"ru,us", ",", 0},    {"us,ru", ",", 0},     {"ru,us", ",", 1},
};

std::string named(const Layout& layout) { return std::string(layout.layouts) + "(" + layout.variants + ") group " + std::to_string(layout.activeGroup + 1); }

TEST_F(KeyboardLayoutsTest, mixedTextArrivesAsWrittenInEveryLayoutAndGroupAndTheMapIsGivenBack) {
    // Latin, the other script, dead-key characters, shifted digits and
    // symbols, and characters no layout has.
    const std::string text = "Hello qwerty @#$%^&*() 1234 ~`^ äöüß é жук € ✓";
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(named(layout));
        useLayout(layout, keyboard);
        auto before = keyboard.map();
        clickEntry();
        ASSERT_TRUE(type(text));
        auto during = keyboard.map();
        for (std::size_t keycode = 0; keycode < before.size(); ++keycode) {
            if (!before[keycode].empty()) {
                EXPECT_EQ(during[keycode], before[keycode]) << "a key the person has was rebound: keycode " << keycode + 8;
            }
        }
        events.giveKeyboardBack();
        EXPECT_TRUE(eventuallyWrites("text " + text)) << recentLines();
        EXPECT_EQ(keyboard.map(), before) << "the map was not given back";
        EXPECT_EQ(keyboard.group(), layout.activeGroup);
        emptyEntry();
    }
}

TEST_F(KeyboardLayoutsTest, aShortcutPressesTheKeyThatCarriesItsLetterInAnyGroup) {
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(named(layout));
        useLayout(layout, keyboard);
        auto before = keyboard.map();
        // In the foreground, so that it ends with the test and holds none
        // of the test's output open.
        std::string pasted = directory / "pasted";
        std::ofstream(pasted) << "pasted";
        ChildProgram clipboard({"xclip", "-quiet", "-selection", "clipboard", pasted});
        ASSERT_TRUE(velmo::testing::eventually([] { return velmo::testing::commandOutput("xclip -o -selection clipboard 2>/dev/null"); },
                                               [](const std::string& text) { return text == "pasted"; }) == "pasted");
        clickEntry();
        ASSERT_TRUE(events.postKeyEvent({9, true, commandModifierFlag, ""}));  // Command+V
        ASSERT_TRUE(events.postKeyEvent({9, false, commandModifierFlag, ""}));
        events.giveKeyboardBack();
        EXPECT_TRUE(eventuallyWrites("text pasted")) << recentLines();
        EXPECT_EQ(keyboard.map(), before);
        emptyEntry();
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
