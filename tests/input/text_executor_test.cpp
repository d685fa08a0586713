/*
 * Runs TextExecutor against a fake desktop that records key events, and checks what is sent, to
 * which process, and which error wins when several apply. The tests hold the real foreground lock
 * or withdraw the accessibility permission to put obstacles in the way; since each obstacle has
 * its own error, the error that comes back reveals the order of the checks. The expected order is
 * payload, permission, lease, then frontmost target. After successes and failures alike, taking
 * the lock again shows that the lease was given back.
 */
#include "input/text_executor.h"

#include <gtest/gtest.h>

#include <functional>

#include "input/foreground_executor_fixture.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// The fake desktop needs no real process behind these ids. 455 is also written out in the expected
// "pid=455" summaries and in the dispatcher's JSON, so those must change along with it.
constexpr pid_t targetPid = 455;
constexpr pid_t otherPid = 812;
const std::string unsupportedHotkey =
    "Only Escape, target-scoped Return, scoped Command+V paste, and target-scoped Command+N new-document hotkeys are supported by this Computer Use build.";
const std::string targetChanged = "Foreground input target changed; no further input was sent.";

TextInputRequestPayload textPayload(std::string text, std::optional<pid_t> target = std::nullopt, bool submit = false) {
    TextInputRequestPayload payload;
    payload.text = std::move(text);
    payload.targetPid = target;
    // Without submit the field stays unset instead of becoming false, as in a request that leaves
    // the key out.
    if (submit) payload.submitAfterInput = true;
    return payload;
}

HotkeyRequestPayload hotkeyPayload(std::string key, std::optional<std::vector<std::string>> modifiers = std::nullopt, std::optional<pid_t> target = std::nullopt) {
    HotkeyRequestPayload payload;
    payload.key = std::move(key);
    payload.modifiers = std::move(modifiers);
    payload.targetPid = target;
    return payload;
}

class TextExecutorTest : public testing::ForegroundExecutorTest {
protected:
    void SetUp() override {
        ForegroundExecutorTest::SetUp();
        // Puts the target in front for every test, so a test about a lost or wrong target has to
        // activate otherPid itself.
        desktop.workspace->activate(targetPid);
    }

    // The text of each key-down, with the key's virtual code when it has no text.
    std::vector<std::string> typed() const {
        std::vector<std::string> downs;
        for (const auto& event : desktop.events->keyEvents()) {
            // Key-ups are skipped, so a press counts once. A Return press carries no text and
            // shows as "#36".
            if (event.keyDown) downs.push_back(event.text.empty() ? "#" + std::to_string(event.virtualKey) : event.text);
        }
        return downs;
    }
};

TEST_F(TextExecutorTest, emptyAndOversizedTextIsRefusedBeforeAnythingElse) {
    // Permission is missing and the lock is taken, so if either were checked before the text, its
    // error would come back instead of invalidArgument.
    desktop.accessibility->setTrusted(false);
    auto held = holdLock();
    // Text made of whitespace alone counts as empty, including the no-break space and the em
    // space, which lie outside ASCII.
    for (const std::string text : {"", " ", " \n\t\r\n ", "\u00a0\u2003"}) {
        expectError([&] { TextExecutor::performInput(textPayload(text)); }, Case::invalidArgument, "Text input payload must not be empty.");
    }
    // One character above the limit; the next test shows that 4096 is still accepted.
    expectError([&] { TextExecutor::performInput(textPayload(std::string(4097, 'x'))); }, Case::invalidArgument, "Text input payload is too large.");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
}

TEST_F(TextExecutorTest, fourThousandNinetySixCharactersAreTypedAndCountedInCharactersNotBytes) {
    EXPECT_EQ(TextExecutor::performInput(textPayload(std::string(4096, 'x'))).scalarCount, 4096);
    std::string emoji;
    for (int count = 0; count < 4096; ++count) emoji += "👍🏽";  // one character of two scalars
    // The limit and the result use different units. 4096 thumbs with a skin tone are 4096
    // characters and pass the limit, but two scalars each make a scalarCount of 8192; in UTF-8
    // they take 32768 bytes.
    EXPECT_EQ(TextExecutor::performInput(textPayload(emoji)).scalarCount, 8192);
}

TEST_F(TextExecutorTest, permissionIsCheckedBeforeTheLease) {
    desktop.accessibility->setTrusted(false);
    // Both obstacles are present at once, so axDenied can come back only if permission is looked
    // at before the lock.
    auto held = holdLock();
    expectError([&] { TextExecutor::performInput(textPayload("hi")); }, Case::axDenied,
                "Accessibility permission is required before VelmoComputerUseService can type into desktop controls.");
}

TEST_F(TextExecutorTest, aHeldLeaseMakesTypingBusy) {
    auto held = holdLock();
    expectError([&] { TextExecutor::performInput(textPayload("hi")); }, Case::foregroundInputBusy,
                "Another Velmo operation owns foreground input; retry after it completes.");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
}

TEST_F(TextExecutorTest, eachScalarIsOneKeyPressCarryingItsTextAndLeadingSpacesAreKept) {
    auto result = TextExecutor::performInput(textPayload("  e\u0301😀"));
    // The combining accent is a press of its own and is not merged with the e, and the two leading
    // spaces are typed although whitespace is ignored when deciding whether the text is empty.
    EXPECT_EQ(typed(), (std::vector<std::string>{" ", " ", "e", "\u0301", "😀"}));
    EXPECT_EQ(result.scalarCount, 5);
    for (const auto& event : desktop.events->keyEvents()) {
        EXPECT_EQ(event.virtualKey, 0);
        // No modifier flags and virtual key 0 mean that the character travels as text and does not
        // depend on a keyboard layout.
        EXPECT_EQ(event.flags, 0u);
        if (!event.keyDown) {
            EXPECT_TRUE(event.text.empty());
        }
    }
    // Five scalars with a key-down and a key-up each.
    EXPECT_EQ(desktop.events->keyEvents().size(), 10u);
    EXPECT_TRUE(holdLock().held());
}

// A target switches the strategy from "cg_session" to "cg_pid" and fills targetSummary; submit
// adds the "_return" suffix and one more press after the text.
TEST_F(TextExecutorTest, strategyAndDeliveryFollowTheTargetAndTheSubmitFlag) {
    struct Row {
        std::optional<pid_t> target;
        bool submit;
        std::string strategy;
    };
    for (const Row& row : {Row{std::nullopt, false, "cg_session_keyboard_unicode"}, Row{std::nullopt, true, "cg_session_keyboard_unicode_return"},
                           Row{targetPid, false, "cg_pid_keyboard_unicode"}, Row{targetPid, true, "cg_pid_keyboard_unicode_return"}}) {
        SCOPED_TRACE(row.strategy);
        // typed() reads the whole event log, so each row needs a fresh desktop. The new one has
        // not seen the activation from SetUp, which is why it is repeated.
        desktop = fake::FakeDesktop::install();
        desktop.workspace->activate(targetPid);
        auto result = TextExecutor::performInput(textPayload("ok", row.target, row.submit));
        EXPECT_EQ(result.strategy, row.strategy);
        EXPECT_EQ(result.targetSummary, row.target ? std::optional<std::string>("pid=455") : std::nullopt);
        EXPECT_EQ(typed(), row.submit ? (std::vector<std::string>{"o", "k", "#36"}) : (std::vector<std::string>{"o", "k"}));
        // The Return press has to go to the same target as the letters, so its events are checked
        // here too.
        for (const auto& target : desktop.events->keyEventTargets()) EXPECT_EQ(target, row.target);
    }
}

TEST_F(TextExecutorTest, aTargetThatIsNotFrontmostGetsNothing) {
    desktop.workspace->activate(otherPid);
    expectError([&] { TextExecutor::performInput(textPayload("hi", targetPid)); }, Case::targetIntercepted, targetChanged);
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    // The lease had been taken by the time the target was found wrong, so the error path must
    // release it.
    EXPECT_TRUE(holdLock().held());
}

TEST_F(TextExecutorTest, typingStopsAtOnceWhenTheTargetLosesTheFrontAndKeepsWhatWasTyped) {
    // Switches the front process on the key-up of "a". The target is looked at again before "b",
    // so "b", "c" and the Return are not sent, while the "a" already delivered stays. This needs a
    // check per character; a single one at the start would let all of the text through.
    desktop.events->setKeyPostHook([this](const KeyEvent& event) {
        if (!event.keyDown) desktop.workspace->activate(otherPid);
    });
    expectError([&] { TextExecutor::performInput(textPayload("abc", targetPid, true)); }, Case::targetIntercepted, targetChanged);
    EXPECT_EQ(typed(), std::vector<std::string>{"a"});
}

TEST_F(TextExecutorTest, keyEventsThatCannotBeSentFailWithTheirOwnMessage) {
    // The number counts key events, not presses. Three get through, namely "a" down, "a" up and
    // "b" down, so the failure comes on the key-up of "b" and typed() already lists it.
    desktop.events->failKeyEventsFrom(3);
    expectError([&] { TextExecutor::performInput(textPayload("abc")); }, Case::osEventFailed, "Failed to create CG keyboard events.");
    EXPECT_EQ(typed(), (std::vector<std::string>{"a", "b"}));
    desktop = fake::FakeDesktop::install();
    // Four events cover both letters completely, so the first to fail belongs to Return, which has
    // its own message.
    desktop.events->failKeyEventsFrom(4);
    expectError([&] { TextExecutor::performInput(textPayload("ab", std::nullopt, true)); }, Case::osEventFailed, "Failed to create Return key events.");
    EXPECT_TRUE(holdLock().held());
}

// One hotkey request and its expected outcome. The refusal test uses just the first three fields
// and leaves the rest blank or zero.
struct HotkeyRow {
    std::string key;
    std::optional<std::vector<std::string>> modifiers;
    std::optional<pid_t> target;
    std::string strategy;
    std::string canonicalKey;
    std::uint16_t virtualKey;
    bool command;
};

// Keys and modifiers are trimmed and lowercased, blank modifiers are dropped, and "esc" and
// "enter" stand for "escape" and "return". So "V" with " command " becomes "v" with "command", and
// an escape whose modifiers are " " and "" is a plain escape.
TEST_F(TextExecutorTest, theFourAllowedHotkeysAreSentAfterNormalising) {
    const std::vector<HotkeyRow> rows{
        {"  ESC \n", std::nullopt, std::nullopt, "cg_session_hotkey_escape", "escape", 53, false},
        {"escape", std::vector<std::string>{" ", ""}, targetPid, "cg_pid_hotkey_escape", "escape", 53, false},
        {"Return", std::nullopt, targetPid, "cg_pid_hotkey_return", "return", 36, false},
        {"enter", std::vector<std::string>{}, targetPid, "cg_pid_hotkey_return", "return", 36, false},
        {"v", std::vector<std::string>{"Command", ""}, std::nullopt, "cg_session_hotkey_paste", "v", 9, true},
        {"V", std::vector<std::string>{" command "}, targetPid, "cg_pid_hotkey_paste", "v", 9, true},
        {"n", std::vector<std::string>{"command"}, targetPid, "cg_pid_hotkey_new_document", "n", 45, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key + " → " + row.strategy);
        desktop = fake::FakeDesktop::install();
        desktop.workspace->activate(targetPid);
        HotkeyResult result = TextExecutor::performHotkey(hotkeyPayload(row.key, row.modifiers, row.target));
        EXPECT_EQ(result.strategy, row.strategy);
        EXPECT_EQ(result.key, row.canonicalKey);
        EXPECT_EQ(result.modifiers, row.command ? std::vector<std::string>{"command"} : std::vector<std::string>{});
        auto events = desktop.events->keyEvents();
        // Command is not pressed as a key of its own; it travels as a flag on both events, so even
        // a paste is two events and not four.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].keyDown);
        EXPECT_FALSE(events[1].keyDown);
        for (const auto& event : events) {
            EXPECT_EQ(event.virtualKey, row.virtualKey);
            EXPECT_EQ(event.flags, row.command ? 0x100000u : 0u);
        }
        for (const auto& target : desktop.events->keyEventTargets()) EXPECT_EQ(target, row.target);
    }
}

TEST_F(TextExecutorTest, everyOtherHotkeyIsRefusedWithoutTouchingTheLease) {
    // With the lock held, a busy error would show that a hotkey had reached the lease before being
    // refused.
    auto held = holdLock();
    // Near misses of the allowed set: an extra modifier on escape or paste, a missing one on "v",
    // return and "n" without a target, and "cmd", which is not accepted as another name for
    // "command".
    const std::vector<HotkeyRow> rows{
        {"escape", std::vector<std::string>{"shift"}, std::nullopt, "", "", 0, false},
        {"return", std::nullopt, std::nullopt, "", "", 0, false},
        {"return", std::vector<std::string>{"command"}, targetPid, "", "", 0, false},
        {"v", std::nullopt, std::nullopt, "", "", 0, false},
        {"v", std::vector<std::string>{"command", "shift"}, std::nullopt, "", "", 0, false},
        {"v", std::vector<std::string>{"cmd"}, std::nullopt, "", "", 0, false},
        {"n", std::vector<std::string>{"command"}, std::nullopt, "", "", 0, false},
        {"a", std::vector<std::string>{"command"}, targetPid, "", "", 0, false},
        {"", std::nullopt, std::nullopt, "", "", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        expectError([&] { TextExecutor::performHotkey(hotkeyPayload(row.key, row.modifiers, row.target)); }, Case::invalidArgument, unsupportedHotkey);
    }
    EXPECT_TRUE(desktop.events->keyEvents().empty());
}

// Removes one obstacle at a time. First permission, lock and target are all unfit, then permission
// is granted, then the lock is freed, and each time the error moves on to the next check.
TEST_F(TextExecutorTest, hotkeyChecksRunPermissionThenLeaseThenTarget) {
    desktop.accessibility->setTrusted(false);
    {
        // The braces end the hold, so the lock is free again before the next step takes it.
        auto held = holdLock();
        expectError([&] { TextExecutor::performHotkey(hotkeyPayload("esc")); }, Case::axDenied,
                    "Accessibility permission is required before VelmoComputerUseService can send hotkeys.");
    }
    desktop.accessibility->setTrusted(true);
    desktop.workspace->activate(otherPid);
    {
        auto held = holdLock();
        expectError([&] { TextExecutor::performHotkey(hotkeyPayload("esc", std::nullopt, targetPid)); }, Case::foregroundInputBusy,
                    "Another Velmo operation owns foreground input; retry after it completes.");
    }
    expectError([&] { TextExecutor::performHotkey(hotkeyPayload("esc", std::nullopt, targetPid)); }, Case::targetIntercepted, targetChanged);
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    EXPECT_TRUE(holdLock().held());
}

TEST_F(TextExecutorTest, hotkeyEventsThatCannotBeSentFail) {
    // A single event gets through before the failure, and the lease must still be released.
    desktop.events->failKeyEventsFrom(1);
    expectError([&] { TextExecutor::performHotkey(hotkeyPayload("esc")); }, Case::osEventFailed, "Failed to create hotkey events.");
    EXPECT_TRUE(holdLock().held());
}

TEST_F(TextExecutorTest, theDispatcherAnswersBothKindsWithTheirRecords) {
    JSONValue text = readJSON(handleFramePayload(R"({"kind":"input_text","requestId":"t","payload":{"text":"hé","targetPid":455,"submitAfterInput":true}})"));
    ASSERT_EQ(text["ok"], true) << text.dump();
    // The whole record is compared, so an added or missing key fails the test. "hé" is three bytes
    // but two scalars.
    JSONValue expectedText = {{"strategy", "cg_pid_keyboard_unicode_return"}, {"scalarCount", 2}, {"axTrust", "trusted"}, {"targetMatched", true},
                              {"actionPerformed", true}, {"verified", true}, {"targetSummary", "pid=455"}};
    EXPECT_EQ(text["result"], expectedText);
    JSONValue hotkey = readJSON(handleFramePayload(R"({"kind":"send_hotkey","requestId":"h","payload":{"key":"v","modifiers":["Command"]}})"));
    ASSERT_EQ(hotkey["ok"], true) << hotkey.dump();
    // There was no target in the request, so targetSummary must be absent, while targetMatched is
    // still true. The modifier comes back in its normalised lower case.
    JSONValue expectedHotkey = {{"strategy", "cg_session_hotkey_paste"}, {"key", "v"}, {"modifiers", {"command"}}, {"axTrust", "trusted"},
                                {"targetMatched", true}, {"actionPerformed", true}, {"verified", true}};
    EXPECT_EQ(hotkey["result"], expectedHotkey);
}

}  // namespace
}  // namespace velmo
