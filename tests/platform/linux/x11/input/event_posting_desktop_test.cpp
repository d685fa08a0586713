// XTest posting against a GTK window of our own on the headless desktop.

#include "platform/linux/x11/input/event_posting.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "child_program.h"
#include "held_input.h"
#include "input/input_fixture_record.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;
using velmo::testing::InputFixtureRecord;
using velmo::testing::TemporaryDirectory;

// Starts the fixture program afresh for each test and posts events at its window, then looks for
// the expected lines in the record that program writes. SetUp returns only once the window is
// shown and focused, so a test can post at once. Members are destroyed in reverse order: the child
// goes before the record and the directory that holds its file.
class X11EventPostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_INPUT_FIXTURE, record.path()});
        // Kept as the base of the click points: 40 right and 40 down is used for plain clicks, 40
        // right and 10 up lands in the text entry.
        auto shown = record.origin();
        ASSERT_TRUE(shown) << "the fixture never showed its window";
        origin = Point{static_cast<double>(shown->first), static_cast<double>(shown->second)};
        // The window manager holds the first click on an unfocused window to
        // focus it, and may swallow a second click that follows too soon.
        ASSERT_TRUE(record.eventuallyContains("focused"));
    }

    // Posts press and release at the same spot with the same click state. A failed ASSERT leaves
    // only this helper, and the test body goes on to its own expectations.
    void click(MouseEventType down, MouseEventType up, MouseButton button, int clickState) {
        Point point{origin.x + 40, origin.y + 40};
        ASSERT_TRUE(events.postMouseEvent({down, point, button, clickState}));
        ASSERT_TRUE(events.postMouseEvent({up, point, button, clickState}));
    }

    // The whole text travels on the key-down event and the key-up carries none. Non-empty text
    // must win over virtual key 0, which with empty text is the key a. If the press fails, no
    // release is posted.
    bool type(const std::string& text) { return events.postKeyEvent({0, true, 0, text}) && events.postKeyEvent({0, false, 0, ""}); }

    TemporaryDirectory directory;
    InputFixtureRecord record{directory / "record"};
    std::unique_ptr<ChildProgram> fixture;
    Point origin;
    X11EventPosting events;
};

TEST_F(X11EventPostingTest, aLeftClickReachesTheWindowUnderThePoint) {
    click(MouseEventType::leftMouseDown, MouseEventType::leftMouseUp, MouseButton::left, 1);
    // A press line holds the X button and then the click count: 1 is the left button, 3 the right.
    EXPECT_TRUE(record.eventuallyContains("press 1 1"));
    EXPECT_TRUE(record.eventuallyContains("release 1"));
}

TEST_F(X11EventPostingTest, twoPairsBackToBackAreADoubleClick) {
    click(MouseEventType::leftMouseDown, MouseEventType::leftMouseUp, MouseButton::left, 1);
    click(MouseEventType::leftMouseDown, MouseEventType::leftMouseUp, MouseButton::left, 2);
    // Only the second pair carries click state 2, so this line shows that the second press was
    // counted as part of a double click and not as another single one.
    EXPECT_TRUE(record.eventuallyContains("press 1 2")) << ::testing::PrintToString(record.lines());
}

TEST_F(X11EventPostingTest, aRightClickPressesTheThirdButton) {
    click(MouseEventType::rightMouseDown, MouseEventType::rightMouseUp, MouseButton::right, 1);
    EXPECT_TRUE(record.eventuallyContains("press 3 1"));
    // Looked up without waiting, which works because the right press has already been recorded by
    // now.
    EXPECT_FALSE(record.contains("press 1 1"));
}

// XTest presses outlive the connection that made them, so a process on its
// way out lets go of what it holds, and posts nothing more.
TEST_F(X11EventPostingTest, releasingHeldInputLetsGoOfButtonsAndKeysAndRefusesLaterPosts) {
    testing::HeldInput held;
    Point point{origin.x + 40, origin.y + 40};
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseDown, point, MouseButton::left, 1}));
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::rightMouseDown, point, MouseButton::right, 1}));
    ASSERT_TRUE(events.postKeyEvent({0, true, commandModifierFlag, ""}));  // Control+A held
    EXPECT_EQ(held.buttonsDown(), (std::vector<int>{1, 3}));
    EXPECT_EQ(held.keycodesDown().size(), 2u);

    events.releaseHeldInput();
    auto buttons = held.buttonsDown();
    auto keys = held.keycodesDown();
    held.releaseAll();
    EXPECT_TRUE(buttons.empty()) << ::testing::PrintToString(buttons);
    EXPECT_TRUE(keys.empty()) << ::testing::PrintToString(keys);
    EXPECT_FALSE(events.postMouseEvent({MouseEventType::leftMouseDown, point, MouseButton::left, 1}));
    EXPECT_FALSE(events.postKeyEvent({0, true, 0, ""}));
    EXPECT_TRUE(held.buttonsDown().empty());
}

TEST_F(X11EventPostingTest, textIsTypedByKeysymIncludingCharactersTheKeymapLacks) {
    // Mixes ASCII, accented Latin-1 letters, symbols beyond Latin-1 and 𝄞 (U+1D11E), which lies
    // above U+FFFF and takes four bytes in UTF-8.
    const std::string text = "Hello, wörld € 𝄞 ✓ ÀÑÆØÅ àñ!";
    // A click into the entry just before typing: the window manager holds
    // clicks for a moment, and keys must not overtake it and land before
    // the caret moves.
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseDown, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseUp, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
    ASSERT_TRUE(type(text));
    // The expected line holds the complete text, so one lost or swapped character is enough to
    // fail.
    EXPECT_TRUE(record.eventuallyContains("text " + text)) << ::testing::PrintToString(record.lines());
}

// What an earlier process leaves behind: the lowest empty keycodes bound to
// one Unicode keysym each. Bindings outlive their process, so a later one
// finds these characters on the map and must still not rebind a keycode
// whose press a client may not have decoded yet.
class LeftoverBindings {
public:
    // Scans the server's keyboard map upwards for empty keycodes, then binds them in the order of
    // the keysyms. With too few empty ones, or no reply, fewer are bound, which size() tells the
    // test.
    explicit LeftoverBindings(const std::vector<xcb_keysym_t>& keysyms) : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        // The range includes both ends: 8 to 255 gives 248. X keycodes start at 8 or above, so the
        // count fits in a byte.
        auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (!reply) return;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        for (int keycode = setup->min_keycode; keycode <= setup->max_keycode && keycodes_.size() < keysyms.size(); ++keycode) {
            // The map is one flat array with a fixed number of keysyms for each keycode. With 7
            // per keycode and a lowest keycode of 8, the row of keycode 10 starts at index 14.
            const xcb_keysym_t* row = symbols + (keycode - setup->min_keycode) * reply->keysyms_per_keycode;
            // Keysym 0 means no symbol. A keycode counts as empty only if its whole row is 0, so a
            // real key that lacks just some levels is left alone.
            if (std::all_of(row, row + reply->keysyms_per_keycode, [](xcb_keysym_t symbol) { return symbol == 0; })) {
                keycodes_.push_back(static_cast<std::uint8_t>(keycode));
            }
        }
        // The rows point into the reply, so it can be freed only after the scan.
        std::free(reply);
        for (std::size_t index = 0; index < keycodes_.size(); ++index) change(keycodes_[index], keysyms[index]);
    }

    // Sets the same keycodes back to empty, since the bindings would otherwise stay on the server
    // for the tests that follow. This has to come before the disconnect.
    ~LeftoverBindings() {
        for (std::uint8_t keycode : keycodes_) change(keycode, 0);
        xcb_disconnect(connection_);
    }

    std::size_t size() const { return keycodes_.size(); }

private:
    // Checking the request waits until the server has handled it, so the bindings are in place
    // when the constructor returns. An error is freed and not reported.
    void change(std::uint8_t keycode, xcb_keysym_t keysym) {
        std::free(xcb_request_check(connection_, xcb_change_keyboard_mapping_checked(connection_, 1, keycode, 1, &keysym)));
    }

    xcb_connection_t* connection_;
    // The keycodes found empty, each at the index of the keysym it was given; the destructor
    // clears exactly these.
    std::vector<std::uint8_t> keycodes_;
};

TEST_F(X11EventPostingTest, charactersAnEarlierProcessBoundAreTypedAsThemselves) {
    // A Unicode keysym is 0x01000000 plus the code point: U+2713 gives 0x1002713.
    LeftoverBindings leftovers({0x1002713, 0x101d11e});  // ✓ 𝄞
    ASSERT_EQ(leftovers.size(), 2u);
    // The two characters already bound alternate with ñ and ç, and the sequence comes twice, so
    // each character has to be right again after others were typed in between.
    const std::string text = "✓ñ𝄞ç✓ñ𝄞ç";
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseDown, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
    ASSERT_TRUE(events.postMouseEvent({MouseEventType::leftMouseUp, {origin.x + 40, origin.y - 10}, MouseButton::left, 1}));
    ASSERT_TRUE(type(text));
    EXPECT_TRUE(record.eventuallyContains("text " + text)) << ::testing::PrintToString(record.lines());
}

TEST_F(X11EventPostingTest, theCommandFlagHoldsControl) {
    // With empty text, virtual key 0 stands for the key a. The 1 at the end of its recorded line
    // means that Control was held.
    ASSERT_TRUE(events.postKeyEvent({0, true, commandModifierFlag, ""}));
    ASSERT_TRUE(events.postKeyEvent({0, false, commandModifierFlag, ""}));
    EXPECT_TRUE(record.eventuallyContains("key a 1"));
    ASSERT_TRUE(events.postKeyEvent({53, true, 0, ""}));
    ASSERT_TRUE(events.postKeyEvent({53, false, 0, ""}));
    // Escape is sent without the flag, and its 0 shows that Control was let go after the first
    // key.
    EXPECT_TRUE(record.eventuallyContains("key Escape 0"));
}

TEST_F(X11EventPostingTest, virtualKeysOutsideTheTableAreNotPosted) { EXPECT_FALSE(events.postKeyEvent({18, true, 0, ""})); }

TEST_F(X11EventPostingTest, theServicesOwnEventsNeverCountAsTheUsersInput) {
    click(MouseEventType::leftMouseDown, MouseEventType::leftMouseUp, MouseButton::left, 1);
    ASSERT_TRUE(type("x"));
    for (InputEventKind kind : {InputEventKind::keyDown, InputEventKind::leftMouseDown, InputEventKind::rightMouseDown, InputEventKind::mouseMoved}) {
        // Asked right after the click and the x. If those counted as input, the time for their
        // kinds would be close to zero.
        EXPECT_GE(events.secondsSinceLastInput(kind), 0.3);
    }
}

TEST_F(X11EventPostingTest, keysGoToAProcessOnlyWhileItOwnsTheActiveWindow) {
    // The test process owns no window, so it can never own the active one.
    EXPECT_FALSE(events.postKeyEventToProcess(::getpid(), {53, true, 0, ""}));
    // Focus may settle late, so the press is tried again until it is accepted, for up to ten
    // seconds. The first accepted try is the one press that the release below matches.
    bool delivered = velmo::testing::eventually([&] { return events.postKeyEventToProcess(fixture->pid(), {53, true, 0, ""}); },
                                                 [](bool posted) { return posted; }, std::chrono::seconds(10));
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(events.postKeyEventToProcess(fixture->pid(), {53, false, 0, ""}));
    EXPECT_TRUE(record.eventuallyContains("key Escape 0"));
}

// Whether the server holds any key down, for instance one never released.
bool anyKeyDown() {
    // A connection of its own asks the server directly, independent of what the posting object
    // believes it holds.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    // The reply is a bit map with one bit for each keycode, so a single non-zero byte means that
    // some key is down.
    bool down = reply && std::any_of(std::begin(reply->keys), std::end(reply->keys), [](std::uint8_t bits) { return bits != 0; });
    std::free(reply);
    xcb_disconnect(connection);
    return down;
}

TEST_F(X11EventPostingTest, aHeldKeyIsReleasedEvenAfterItsProcessLostTheFront) {
    // Presses Escape together with Control while the fixture is in front, so two keys are down
    // when the focus moves.
    bool pressed = velmo::testing::eventually([&] { return events.postKeyEventToProcess(fixture->pid(), {53, true, commandModifierFlag, ""}); },
                                               [](bool posted) { return posted; }, std::chrono::seconds(10));
    ASSERT_TRUE(pressed);
    InputFixtureRecord otherRecord{directory / "other"};
    ChildProgram other({VELMO_INPUT_FIXTURE, otherRecord.path()});
    // The second window must really have taken the focus, or the first process would still accept
    // the press below.
    ASSERT_TRUE(otherRecord.eventuallyContains("focused"));
    // A new press is refused now, but the release of the key already held goes through. Refusing
    // that too would leave Escape and Control down for the whole desktop.
    EXPECT_FALSE(events.postKeyEventToProcess(fixture->pid(), {53, true, 0, ""}));
    EXPECT_TRUE(events.postKeyEventToProcess(fixture->pid(), {53, false, commandModifierFlag, ""}));
    EXPECT_FALSE(anyKeyDown());
}

}  // namespace
}  // namespace velmo::linux_desktop
