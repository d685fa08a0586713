// press_key on the fake desktop: which keys and combinations are pressed,
// with which virtual key and modifier flags, for which process, and which
// are refused before the lease is taken.

#include "input/key_press_executor.h"

#include <gtest/gtest.h>

#include "input/foreground_executor_fixture.h"
#include "protocol/json_text.h"
#include "service/dispatch_table.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

constexpr pid_t targetPid = 455;
constexpr pid_t otherPid = 812;
constexpr std::uint64_t controlFlag = 0x100000;
constexpr std::uint64_t shiftFlag = 0x20000;

const std::string unsupported =
    "press_key presses Tab, Left, Right, Up, Down, Home, End, Page Up, Page Down, Backspace, Delete and Return alone or with Control, Shift or both, "
    "Escape alone, F2 alone or with Shift, and a letter a to z with Control, Shift or both.";
const std::string reachesDesktop =
    "Alt, AltGr, Super, Meta and Hyper reach the desktop rather than the application (Control+Alt with anything, Alt+Tab, Alt+F4, Super with any key): "
    "press_key does not send them.";
const std::string unknownModifier = "press_key modifiers are control (also ctrl, or command, which holds Control here) and shift.";

KeyPressRequestPayload keyPayload(std::string key, std::vector<std::string> modifiers = {}, pid_t target = targetPid) {
    KeyPressRequestPayload payload;
    payload.key = std::move(key);
    payload.modifiers = std::move(modifiers);
    payload.targetPid = target;
    return payload;
}

class KeyPressExecutorTest : public testing::ForegroundExecutorTest {
protected:
    void SetUp() override {
        ForegroundExecutorTest::SetUp();
        desktop.workspace->activate(targetPid);
    }
};

struct PressedCase {
    std::string key;
    std::vector<std::string> modifiers;
    std::string answeredKey;
    std::vector<std::string> answeredModifiers;
    std::uint16_t virtualKey;
    std::uint64_t flags;
};

TEST_F(KeyPressExecutorTest, everyKeyOfTheTableIsPressedOnceForTheTargetWithItsModifiers) {
    const std::vector<PressedCase> cases{
        {"Tab", {}, "tab", {}, 48, 0},
        {"tab", {"shift"}, "tab", {"shift"}, 48, shiftFlag},
        {"tab", {"ctrl"}, "tab", {"control"}, 48, controlFlag},
        {"Left", {}, "left", {}, 123, 0},
        {"ArrowRight", {"Control", "Shift"}, "right", {"control", "shift"}, 124, controlFlag | shiftFlag},
        {"up", {}, "up", {}, 126, 0},
        {"down", {"shift"}, "down", {"shift"}, 125, shiftFlag},
        {"Home", {"control"}, "home", {"control"}, 115, controlFlag},
        {"end", {"shift", "control"}, "end", {"control", "shift"}, 119, controlFlag | shiftFlag},
        {"Page Up", {}, "pageup", {}, 116, 0},
        {"page_down", {"control"}, "pagedown", {"control"}, 121, controlFlag},
        {"BackSpace", {}, "backspace", {}, 51, 0},
        {"backspace", {"control"}, "backspace", {"control"}, 51, controlFlag},
        {"Delete", {}, "delete", {}, 117, 0},
        {"del", {"shift"}, "delete", {"shift"}, 117, shiftFlag},
        {"F2", {}, "f2", {}, 120, 0},
        {"f2", {"shift"}, "f2", {"shift"}, 120, shiftFlag},
        {"enter", {}, "return", {}, 36, 0},
        {"return", {"shift"}, "return", {"shift"}, 36, shiftFlag},
        {"esc", {" ", ""}, "escape", {}, 53, 0},
        {"a", {"control"}, "a", {"control"}, 0, controlFlag},
        {"A", {"command"}, "a", {"control"}, 0, controlFlag},
        {"z", {"ctrl", "control"}, "z", {"control"}, 6, controlFlag},
        {"z", {"control", "shift"}, "z", {"control", "shift"}, 6, controlFlag | shiftFlag},
        {"s", {"control"}, "s", {"control"}, 1, controlFlag},
        {"b", {"control"}, "b", {"control"}, 11, controlFlag},
        {"f", {"control"}, "f", {"control"}, 3, controlFlag},
        {"h", {"shift"}, "h", {"shift"}, 4, shiftFlag},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        desktop = fake::FakeDesktop::install();
        desktop.workspace->activate(targetPid);
        KeyPressResult result = KeyPressExecutor::pressKey(keyPayload(row.key, row.modifiers));
        EXPECT_EQ(result.strategy, "cg_pid_key_press");
        EXPECT_EQ(result.key, row.answeredKey);
        EXPECT_EQ(result.modifiers, row.answeredModifiers);
        EXPECT_EQ(result.targetSummary, "pid=455");
        auto events = desktop.events->keyEvents();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].keyDown);
        EXPECT_FALSE(events[1].keyDown);
        for (const auto& event : events) {
            EXPECT_EQ(event.virtualKey, row.virtualKey);
            EXPECT_EQ(event.flags, row.flags);
            EXPECT_TRUE(event.text.empty());
        }
        EXPECT_EQ(desktop.events->keyEventTargets(), (std::vector<std::optional<pid_t>>{targetPid, targetPid}));
    }
}

struct RefusedCase {
    std::string key;
    std::vector<std::string> modifiers;
    std::string message;
};

TEST_F(KeyPressExecutorTest, combinationsOutsideTheTableAreRefusedBeforeTheLeaseAndSendNothing) {
    desktop.accessibility->setTrusted(false);
    auto held = holdLock();
    const std::vector<RefusedCase> cases{
        // What reaches the desktop rather than the application.
        {"delete", {"control", "alt"}, reachesDesktop},
        {"t", {"ctrl", "alt"}, reachesDesktop},
        {"tab", {"alt"}, reachesDesktop},
        {"f4", {"alt"}, reachesDesktop},
        {"left", {"super"}, reachesDesktop},
        {"a", {"Meta"}, reachesDesktop},
        {"l", {"win"}, reachesDesktop},
        {"f", {"option"}, reachesDesktop},
        {"e", {"AltGr"}, reachesDesktop},
        {"nokey", {"hyper", "bogus"}, reachesDesktop},
        {"escape", {"control"}, unsupported},
        {"escape", {"control", "shift"}, unsupported},
        {"f2", {"control"}, unsupported},
        // Not in the table at all.
        {"f4", {}, unsupported},
        {"f1", {"shift"}, unsupported},
        {"space", {"control"}, unsupported},
        {"1", {"control"}, unsupported},
        {"+", {"control"}, unsupported},
        {"ab", {"control"}, unsupported},
        {"", {"control"}, unsupported},
        {"   ", {}, unsupported},
        // A letter alone is text, for input_text.
        {"a", {}, unsupported},
        {"a", {" "}, unsupported},
        {"v", {"cmd"}, unknownModifier},
        {"tab", {"capslock"}, unknownModifier},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key + (row.modifiers.empty() ? "" : " with " + row.modifiers.front()));
        expectError([&] { KeyPressExecutor::pressKey(keyPayload(row.key, row.modifiers)); }, Case::invalidArgument, row.message);
    }
    expectError([&] { KeyPressExecutor::pressKey(keyPayload("tab", {}, 0)); }, Case::invalidArgument,
                "press_key needs targetPid, the process id of the application that has the active window.");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
}

TEST_F(KeyPressExecutorTest, checksRunPermissionThenLeaseThenTargetAndGiveTheLeaseBack) {
    desktop.accessibility->setTrusted(false);
    {
        auto held = holdLock();
        expectError([&] { KeyPressExecutor::pressKey(keyPayload("tab")); }, Case::axDenied,
                    "Accessibility permission is required before VelmoComputerUseService can press keys.");
    }
    desktop.accessibility->setTrusted(true);
    desktop.workspace->activate(otherPid);
    {
        auto held = holdLock();
        expectError([&] { KeyPressExecutor::pressKey(keyPayload("tab")); }, Case::foregroundInputBusy,
                    "Another Velmo operation owns foreground input; retry after it completes.");
    }
    expectError([&] { KeyPressExecutor::pressKey(keyPayload("tab")); }, Case::targetIntercepted,
                "Foreground input target changed; no further input was sent.");
    EXPECT_TRUE(desktop.events->keyEvents().empty());
    expectLockFree();
}

TEST_F(KeyPressExecutorTest, eventsThatCannotBeSentFailAndGiveTheLeaseBack) {
    desktop.events->failKeyEventsFrom(1);
    expectError([&] { KeyPressExecutor::pressKey(keyPayload("a", {"control"})); }, Case::osEventFailed, "Failed to create key press events.");
    expectLockFree();
}

TEST_F(KeyPressExecutorTest, theDispatcherAnswersPressKeyWithTheHotkeyRecordAndRequiresATarget) {
    JSONValue pressed = readJSON(handleFramePayload(R"({"kind":"press_key","requestId":"k","payload":{"key":"A","modifiers":["Control"],"targetPid":455}})"));
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    JSONValue expected = {{"strategy", "cg_pid_key_press"}, {"key", "a"}, {"modifiers", {"control"}}, {"axTrust", "trusted"}, {"targetMatched", true},
                          {"actionPerformed", true}, {"verified", true}, {"targetSummary", "pid=455"}};
    EXPECT_EQ(pressed["result"], expected);
    JSONValue untargeted = readJSON(handleFramePayload(R"({"kind":"press_key","requestId":"k","payload":{"key":"tab"}})"));
    EXPECT_EQ(untargeted["error"]["code"], "decode_failed") << untargeted.dump();
    EXPECT_EQ(untargeted["error"]["message"], "Failed to decode payload for press_key: 'targetPid': required key is missing");
    JSONValue desktopKeys = readJSON(handleFramePayload(R"({"kind":"press_key","requestId":"k","payload":{"key":"tab","modifiers":["alt"],"targetPid":455}})"));
    EXPECT_EQ(desktopKeys["error"]["code"], "invalid_argument");
    EXPECT_EQ(desktopKeys["error"]["recoverable"], false);
    EXPECT_EQ(desktop.events->keyEvents().size(), 2u);
}

}  // namespace
}  // namespace velmo
