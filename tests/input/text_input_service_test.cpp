// input_text and send_hotkey from the real service binary, over its socket,
// into a GTK window of our own on the headless desktop.

#include <signal.h>

#include "input/input_service_fixture.h"
#include "keyboard_map.h"

namespace velmo {
namespace {

// Types through the running service into the fixture's GTK window and reads the window's own log,
// so a test passes only if the toolkit received the keys. The answers are checked as well, for
// strategy, count or error code. The base class has already waited for the window to gain focus,
// which makes the fixture the frontmost target.
class TextInputServiceTest : public testing::InputServiceTest {};

TEST_F(TextInputServiceTest, textTypedForTheFrontmostTargetArrivesWithCharactersOffTheKeymapAndReturn) {
    const std::string text = "Grüße";
    JSONValue response = request("input_text", R"({"text":")" + text + R"(","targetPid":)" + std::to_string(fixture->pid()) + R"(,"submitAfterInput":true})");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "cg_pid_keyboard_unicode_return");
    EXPECT_EQ(response["result"]["scalarCount"], 5);
    // The entry logs its full content after each change, so this line appears once the last letter
    // has arrived. The word is seven bytes but five scalars.
    EXPECT_TRUE(record.eventuallyContains("text " + text)) << ::testing::PrintToString(record.lines());
    EXPECT_TRUE(record.eventuallyContains("key Return 0"));
}

TEST_F(TextInputServiceTest, textForAProcessThatIsNotFrontmostIsRefused) {
    // The test's own process id, while the focus is on the fixture's window.
    JSONValue response = request("input_text", R"({"text":"nope","targetPid":)" + std::to_string(::getpid()) + "}");
    EXPECT_EQ(response["error"]["code"], "target_intercepted") << response.dump();
    ASSERT_EQ(request("send_hotkey", R"({"key":"esc"})")["ok"], true);
    // Escape is sent after the refused text and works as a marker: once it is logged, an "n" sent
    // earlier would be in the log too, so the count below can be trusted.
    ASSERT_TRUE(record.eventuallyContains("key Escape 0"));
    EXPECT_EQ(countOf("key n 0"), 0u);
}

TEST_F(TextInputServiceTest, commandHotkeysArriveWithControlHeld) {
    JSONValue response = request("send_hotkey", R"({"key":"N","modifiers":["command"],"targetPid":)" + std::to_string(fixture->pid()) + "}");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "cg_pid_hotkey_new_document");
    // The upper-case "N" was normalised, and command shows up as Control, hence "n" with a 1.
    EXPECT_TRUE(record.eventuallyContains("key n 1"));
}

// Characters no key carries are typed on keycodes that carry nothing, and
// only while the request types: the person's keyboard is as it was once the
// answer is in, and once a service stopped in the middle of typing is gone.
TEST_F(TextInputServiceTest, charactersOffTheKeymapLeaveTheKeymapAsItWasAfterTheAnswer) {
    auto before = testing::keyboardMap();
    const std::string text = "€✓ж€✓ж";
    JSONValue response = request("input_text", R"({"text":")" + text + R"(","targetPid":)" + std::to_string(fixture->pid()) + "}");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(testing::keyboardMap(), before);
    EXPECT_TRUE(record.eventuallyContains("text " + text)) << ::testing::PrintToString(record.lines());
}

class TextStopTest : public TextInputServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextStopTest, aServiceStoppedWhileTypingLeavesTheKeymapAsItWas) {
    auto before = testing::keyboardMap();
    std::string text;
    for (int repeat = 0; repeat < 200; ++repeat) text += "€✓жξ";
    testing::SocketClient client(socketPath);
    ASSERT_TRUE(client.sendFrame(R"({"kind":"input_text","requestId":"long","payload":{"text":")" + text + R"(","targetPid":)" +
                                 std::to_string(fixture->pid()) + "}}"));
    ASSERT_TRUE(testing::eventually([&] { return testing::keyboardMap() != before; }, [](bool bound) { return bound; })) << "typing never bound a key";
    ASSERT_EQ(::kill(service->pid(), GetParam()), 0);
    service->waitForExit();
    EXPECT_EQ(testing::keyboardMap(), before);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, TextStopTest, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
}  // namespace velmo
