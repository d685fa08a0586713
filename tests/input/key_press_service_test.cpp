// press_key from the real service binary, over its socket, into the input
// fixture's window on the headless desktop: what the keys did to its entry
// and its focus.

#include "input/input_service_fixture.h"

namespace velmo {
namespace {

class KeyPressServiceTest : public testing::InputServiceTest {
protected:
    JSONValue press(const std::string& key, const std::string& modifiers = "[]") {
        return request("press_key", R"({"key":")" + key + R"(","modifiers":)" + modifiers + R"(,"targetPid":)" + std::to_string(fixture->pid()) + "}");
    }

    // Waits until the entry holds what the typing makes of it.
    void type(const std::string& text, const std::string& entryText) {
        JSONValue typed = request("input_text", R"({"text":")" + text + R"(","targetPid":)" + std::to_string(fixture->pid()) + "}");
        ASSERT_EQ(typed["ok"], true) << typed.dump();
        ASSERT_TRUE(record.eventuallyContains("text " + entryText)) << ::testing::PrintToString(record.lines());
    }
};

TEST_F(KeyPressServiceTest, controlAThenBackspaceEmptiesTheEntryAndShiftWithALetterTypesItsCapital) {
    type("hello", "hello");
    JSONValue selected = press("a", R"(["control"])");
    ASSERT_EQ(selected["ok"], true) << selected.dump();
    EXPECT_EQ(selected["result"]["strategy"], "cg_pid_key_press");
    EXPECT_EQ(selected["result"]["modifiers"], JSONValue::array({"control"}));
    ASSERT_TRUE(record.eventuallyContains("key a 1"));
    ASSERT_EQ(press("backspace")["ok"], true);
    EXPECT_TRUE(record.eventuallyContains("text ")) << ::testing::PrintToString(record.lines());
    ASSERT_EQ(press("q", R"(["shift"])")["ok"], true);
    EXPECT_TRUE(record.eventuallyContains("text Q")) << ::testing::PrintToString(record.lines());
}

TEST_F(KeyPressServiceTest, arrowsHomeAndEndMoveTheCaretWhereTheNextTextLands) {
    type("abc", "abc");
    ASSERT_EQ(press("left")["ok"], true);
    ASSERT_EQ(press("Left")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("caret 1")) << ::testing::PrintToString(record.lines());
    type("X", "aXbc");
    ASSERT_EQ(press("home")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("caret 0"));
    type("<", "<aXbc");
    ASSERT_EQ(press("end")["ok"], true);
    type(">", "<aXbc>");
    // Control+Shift+Home selects back to the start, which Delete removes.
    ASSERT_EQ(press("home", R"(["control","shift"])")["ok"], true);
    ASSERT_EQ(press("delete")["ok"], true);
    EXPECT_TRUE(record.eventuallyContains("text ")) << ::testing::PrintToString(record.lines());
}

TEST_F(KeyPressServiceTest, tabMovesTheFocusToTheButtonAndShiftTabBackToTheEntry) {
    ASSERT_TRUE(record.eventuallyContains("focus entry"));
    ASSERT_EQ(press("tab")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("focus button")) << ::testing::PrintToString(record.lines());
    ASSERT_EQ(press("return")["ok"], true);
    EXPECT_TRUE(record.eventuallyContains("button clicked"));
    std::size_t entryFocused = countOf("focus entry");
    ASSERT_EQ(press("tab", R"(["shift"])")["ok"], true);
    // A plain Tab would wrap round to the entry as well; the toolkit names Shift+Tab apart.
    EXPECT_TRUE(record.eventuallyContains("key ISO_Left_Tab 0")) << ::testing::PrintToString(record.lines());
    EXPECT_TRUE(testing::eventually([&] { return countOf("focus entry"); }, [&](std::size_t count) { return count > entryFocused; }));
    type("back", "back");
}

TEST_F(KeyPressServiceTest, desktopCombinationsAndOtherTargetsGetNothing) {
    for (const std::string modifiers : {R"(["alt"])", R"(["control","alt"])", R"(["super"])"}) {
        JSONValue refused = press("tab", modifiers);
        EXPECT_EQ(refused["error"]["code"], "invalid_argument") << refused.dump();
    }
    JSONValue elsewhere = request("press_key", R"({"key":"a","modifiers":["control"],"targetPid":)" + std::to_string(::getpid()) + "}");
    EXPECT_EQ(elsewhere["error"]["code"], "target_intercepted") << elsewhere.dump();
    ASSERT_EQ(press("escape")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("key Escape 0"));
    for (const std::string& line : record.lines()) {
        EXPECT_FALSE(line.starts_with("key Tab") || line.starts_with("key ISO_Left_Tab") || line == "key a 1") << line;
    }
}

}  // namespace
}  // namespace velmo
