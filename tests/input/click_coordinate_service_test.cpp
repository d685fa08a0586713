// click_coordinate from the real service binary, over its socket, against a
// GTK window of our own on the headless desktop.

#include "input/input_service_fixture.h"

#include "command_output.h"

namespace velmo {
namespace {

// Sends click requests to the running service and judges them twice: by the JSON answer, and by
// the lines the fixture window writes to its record about what really reached it. A recorded press
// carries the button number and then the click count, so "press 1 2" is the second press of a left
// double click.
class ClickCoordinateServiceTest : public testing::InputServiceTest {
protected:
    // A click 40 points into the fixture's click area, or at another point.
    JSONValue click(int clickCount, const std::string& button, std::optional<pid_t> expectedPid = std::nullopt, std::optional<std::pair<int, int>> at = std::nullopt) {
        // The boundary starts at 0,0, so the position inside it and the screen point are the same
        // pair, sent twice. With the window's origin at 100,50 the default is 140,90 for both. A
        // point passed in must lie within 1280 by 800 to be inside the boundary.
        auto point = at.value_or(std::pair{origin.first + 40, origin.second + 40});
        std::string payload = R"({"boundary":{"x":0,"y":0,"width":1280,"height":800},"x":)" + std::to_string(point.first) + R"(,"y":)" +
                              std::to_string(point.second) + R"(,"eventPointX":)" + std::to_string(point.first) + R"(,"eventPointY":)" +
                              std::to_string(point.second) + R"(,"button":")" + button + R"(","clickCount":)" + std::to_string(clickCount);
        if (expectedPid) payload += R"(,"expectedTargetPid":)" + std::to_string(*expectedPid);
        // The closing brace is added last so that the optional expectedTargetPid still falls
        // inside the object.
        return request("click_coordinate", payload + "}");
    }

    // Polls the fixture's record until it holds the button's position, since the window may not
    // have written it yet. Callers must check for an empty result before using the point.
    std::optional<std::pair<int, int>> buttonCentre() const {
        return testing::eventually(
            [&]() -> std::optional<std::pair<int, int>> {
                for (const auto& line : record.lines()) {
                    int x = 0;
                    int y = 0;
                    // Both numbers must parse: "button 120 80" gives 2 and is taken, while "button
                    // clicked" gives 0 and is passed over.
                    if (std::sscanf(line.c_str(), "button %d %d", &x, &y) == 2) return std::pair{x, y};
                }
                return std::nullopt;
            },
            [](const auto& found) { return found.has_value(); });
    }
};

TEST_F(ClickCoordinateServiceTest, aClickOnAnAreaWithoutAPressActionIsPostedThroughXTestAndReachesTheWindow) {
    JSONValue response = click(1, "left", fixture->pid());
    ASSERT_EQ(response["ok"], true) << response.dump();
    // This strategy means mouse events were posted; a press through accessibility would answer
    // "ax_press".
    EXPECT_EQ(response["result"]["strategy"], "cg_event_after_ax_fallback");
    EXPECT_EQ(response["result"]["eventPointX"], origin.first + 40);
    EXPECT_TRUE(record.eventuallyContains("press 1 1"));
    EXPECT_TRUE(record.eventuallyContains("release 1"));
}

TEST_F(ClickCoordinateServiceTest, aDoubleClickArrivesAsADoubleClick) {
    JSONValue response = click(2, "left");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_TRUE(record.eventuallyContains("press 1 2")) << ::testing::PrintToString(record.lines());
}

TEST_F(ClickCoordinateServiceTest, aRightClickArrivesAsTheThirdButton) {
    ASSERT_EQ(click(1, "right")["ok"], true);
    // X numbers the right button 3, since 2 is the middle one.
    EXPECT_TRUE(record.eventuallyContains("press 3 1"));
}

TEST_F(ClickCoordinateServiceTest, aPointOwnedByAnotherProcessThanExpectedIsRefusedWithoutInput) {
    // The test's own pid stands for the wrong owner: the point lies over the fixture's window,
    // which belongs to another process.
    JSONValue refused = click(1, "left", ::getpid());
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    // The text after the last "pid=" describes the element that was hit, so the comparison stops
    // at the prefix.
    std::string expected = "Click eventPoint was intercepted by pid=" + std::to_string(fixture->pid()) + ", expected pid=" + std::to_string(::getpid()) + ". pid=";
    EXPECT_TRUE(refused["error"]["message"].get<std::string>().starts_with(expected)) << refused.dump();
    // This right click serves as a marker. Once its press is in the record, a left press sent
    // earlier would be there too, so the zero count below means something without waiting for a
    // fixed time.
    ASSERT_EQ(click(1, "right")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("press 3 1"));
    EXPECT_EQ(countOf("press 1 1"), 0u);
}

TEST_F(ClickCoordinateServiceTest, aWindowOfAnotherProcessOverlappingTheTargetInterceptsOnlyWhereItCoversIt) {
    // A second process's window is put over part of the first one on
    // purpose: the hit test must take the upper window where they overlap.
    testing::InputFixtureRecord upperRecord{directory / "upper-record"};
    testing::ChildProgram upper({VELMO_INPUT_FIXTURE, upperRecord.path()});
    ASSERT_TRUE(upperRecord.origin());
    // A shell substitution rather than an id: the text goes into the command twice, so the shell
    // looks the window up once for the move and once for the raise.
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(upper.pid()) + " | head -1)";
    ASSERT_EQ(testing::runCommand("xdotool windowmove --sync " + window + " " + std::to_string(origin.first + 200) + " " +
                                  std::to_string(origin.second + 100) + " windowraise " + window).exitStatus, 0);
    // The upper window's corner is moved to 200,100 from the lower one's origin. The covered point
    // at 300,200 is thus 100 to the right of and below that corner, while 40,40 lies left of and
    // above it.
    const std::pair<int, int> covered{origin.first + 300, origin.second + 200};
    const std::pair<int, int> uncovered{origin.first + 40, origin.second + 40};
    // Asked again until the refusal comes, as the service may not see the raised window at once.
    JSONValue refused = testing::eventually([&] { return click(1, "left", fixture->pid(), covered); },
                                            [](const JSONValue& answer) { return answer["error"].value("code", "") == "target_intercepted"; });
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    const std::string byUpper = "Click eventPoint was intercepted by pid=" + std::to_string(upper.pid()) + ", expected pid=" + std::to_string(fixture->pid());
    EXPECT_TRUE(refused["error"].value("message", "").starts_with(byUpper)) << refused.dump();

    // The same expected pid as in the refused click, so the point alone decides the different
    // outcome.
    JSONValue clicked = click(1, "left", fixture->pid(), uncovered);
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_TRUE(record.eventuallyContains("press 1 1"));
    EXPECT_EQ(countOf("press 1 1"), 1u) << "only the uncovered point reached the lower window";
    EXPECT_FALSE(upperRecord.contains("press 1 1")) << "the refused click reached nobody";
}

TEST_F(ClickCoordinateServiceTest, anotherProcesssPopupOverTheButtonInterceptsAndNothingIsPressed) {
    // Menus, tooltips and notifications are override-redirect windows: no
    // window manager lists them, yet they take the click.
    auto centre = buttonCentre();
    ASSERT_TRUE(centre);
    testing::InputFixtureRecord popupRecord{directory / "popup-record"};
    // The offsets are half of 60 and 30, which centres the popup on the button. With the centre at
    // 200,150 it spans 170 to 230 across and 135 to 165 down, so the click point is well inside
    // it.
    testing::ChildProgram popup({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/popup_fixture_app.py", popupRecord.path(),
                                 std::to_string(centre->first - 30), std::to_string(centre->second - 15), "60", "30"});
    // Without this wait the click could arrive before the popup is up and press the button below.
    ASSERT_TRUE(popupRecord.eventuallyContains("shown"));

    JSONValue refused = testing::eventually([&] { return click(1, "left", fixture->pid(), centre); },
                                            [](const JSONValue& answer) { return answer["error"].value("code", "") == "target_intercepted"; });
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    const std::string byPopup = "Click eventPoint was intercepted by pid=" + std::to_string(popup.pid()) + ", expected pid=" + std::to_string(fixture->pid());
    EXPECT_TRUE(refused["error"].value("message", "").starts_with(byPopup)) << refused.dump();
    EXPECT_FALSE(popupRecord.contains("press 1")) << "the refused click reached the popup";
    EXPECT_FALSE(record.contains("button clicked")) << "the covered button was pressed through accessibility";
}

TEST_F(ClickCoordinateServiceTest, aPopupOfTheTargetsOwnProcessOverItsButtonIsWhatTheClickMeetsNotTheButton) {
    // Menus and tooltips of the application itself stand over its own
    // window, which stays active: the hit test must read the popup's
    // window, where the X server has it in front, not the active window's
    // control below.
    testing::InputFixtureRecord ownerRecord{directory / "owner-record"};
    testing::ChildProgram owner({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/popup_fixture_app.py", ownerRecord.path(),
                                 "--over-own-button"});
    ASSERT_TRUE(ownerRecord.eventuallyContains("shown"));
    // Parsed here because buttonCentre() reads the main fixture's record, not this process's. One
    // pass is enough after "shown" has been seen, and if several lines match, the last one counts.
    std::optional<std::pair<int, int>> centre;
    for (const auto& line : ownerRecord.lines()) {
        int x = 0;
        int y = 0;
        if (std::sscanf(line.c_str(), "button %d %d", &x, &y) == 2) centre = std::pair{x, y};
    }
    ASSERT_TRUE(centre);

    // Popup and button share this pid, so the ownership check cannot tell them apart; what is
    // tested is which of the two the hit test finds.
    JSONValue clicked = testing::eventually([&] { return click(1, "left", owner.pid(), centre); },
                                            [](const JSONValue& answer) { return answer.value("ok", false); });
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    // An answer without axElement passes as well, since the default is empty; what must not appear
    // is the covered button's name.
    EXPECT_EQ(clicked["result"].value("axElement", "").find("Under popup"), std::string::npos) << clicked.dump();
    EXPECT_TRUE(ownerRecord.eventuallyContains("press 1")) << "the click reached the popup in front";
    EXPECT_FALSE(ownerRecord.contains("button clicked")) << "the covered button was pressed through accessibility";
}

// Two windows of one process at the same place, the later one in front:
// the point is over the button of either, and only the front one shows.
class StackedWindowsTest : public ClickCoordinateServiceTest {
protected:
    void SetUp() override {
        ClickCoordinateServiceTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<std::string> arguments{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/stacked_windows_fixture_app.py",
                                           stackedRecord.path(), "700", "360"};
        if (sameTitle()) arguments.push_back("--same-title");
        stacked = std::make_unique<testing::ChildProgram>(arguments);
        centre = testing::eventually(
            [&]() -> std::optional<std::pair<int, int>> {
                for (const auto& line : stackedRecord.lines()) {
                    int x = 0;
                    int y = 0;
                    if (std::sscanf(line.c_str(), "button %d %d", &x, &y) == 2) return std::pair{x, y};
                }
                return std::nullopt;
            },
            [](const auto& found) { return found.has_value(); });
        ASSERT_TRUE(centre) << "the stacked windows never showed";
    }

    virtual bool sameTitle() const { return false; }

    testing::InputFixtureRecord stackedRecord{directory / "stacked-record"};
    std::unique_ptr<testing::ChildProgram> stacked;
    std::optional<std::pair<int, int>> centre;
};

// The same, titled alike: nothing tells which window is in front.
class AlikeStackedWindowsTest : public StackedWindowsTest {
protected:
    bool sameTitle() const override { return true; }
};

TEST_F(AlikeStackedWindowsTest, aClickWhereTheFrontWindowCannotBeToldIsAMouseClickThatReachesTheFrontOne) {
    JSONValue clicked = testing::eventually([&] { return click(1, "left", stacked->pid(), centre); },
                                            [](const JSONValue& answer) { return answer.value("ok", false); });
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_EQ(clicked["result"]["strategy"], "cg_event_after_ax_fallback") << clicked.dump();
    EXPECT_NE(clicked["result"].value("axElement", "").find("role=AXApplication"), std::string::npos) << clicked.dump();
    EXPECT_TRUE(stackedRecord.eventuallyContains("front clicked")) << ::testing::PrintToString(stackedRecord.lines());
    EXPECT_FALSE(stackedRecord.contains("back clicked")) << "the window behind was pressed through accessibility";
}

TEST_F(StackedWindowsTest, aClickPressesTheButtonOfTheFrontWindowNeverTheOneBehindIt) {
    JSONValue clicked = testing::eventually([&] { return click(1, "left", stacked->pid(), centre); },
                                            [](const JSONValue& answer) { return answer.value("ok", false); });
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_EQ(clicked["result"].value("axElement", "").find("Back Press"), std::string::npos) << clicked.dump();
    EXPECT_TRUE(stackedRecord.eventuallyContains("front clicked")) << ::testing::PrintToString(stackedRecord.lines());
    EXPECT_FALSE(stackedRecord.contains("back clicked")) << "the window behind was pressed through accessibility";
}

TEST_F(StackedWindowsTest, aDoubleClickOnAButtonArrivesAsADoubleClickNotAsOnePress) {
    JSONValue clicked = testing::eventually([&] { return click(2, "left", stacked->pid(), centre); },
                                            [](const JSONValue& answer) { return answer.value("ok", false); });
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_EQ(clicked["result"]["strategy"], "cg_event_after_ax_fallback") << clicked.dump();
    EXPECT_TRUE(stackedRecord.eventuallyContains("front press 2")) << ::testing::PrintToString(stackedRecord.lines());
    EXPECT_FALSE(stackedRecord.contains("back press 1")) << "the window behind received the click";
}

TEST_F(ClickCoordinateServiceTest, aButtonUnderThePointIsPressedThroughItsAccessibleAction) {
    auto centre = buttonCentre();
    ASSERT_TRUE(centre);
    JSONValue response = click(1, "left", fixture->pid(), centre);
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "ax_press") << response.dump();
    EXPECT_NE(response["result"]["axElement"].get<std::string>().find("role=AXButton"), std::string::npos) << response.dump();
    // The service's answer alone would not prove the press; this line comes from the application
    // itself.
    EXPECT_TRUE(record.eventuallyContains("button clicked"));
}

}  // namespace
}  // namespace velmo
