#include "input/click_executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "input/foreground_executor_fixture.h"
#include "input/lock_holder.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// Both pids also stand as plain digits in the expected messages, such as "pid=455" and "pid=812",
// so a change here must be made there too.
constexpr pid_t targetPid = 455;
constexpr pid_t otherPid = 812;
constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

// A request that passes every check, for tests to break one field at a time. The event point is
// the zone's origin plus the position inside the zone: 10 + 50 = 60 and 20 + 25 = 45. No expected
// pid is set, so the owner check is off until a test asks for it.
ClickRequestPayload validPayload() {
    ClickRequestPayload payload;
    payload.boundary = {10, 20, 100, 50};
    payload.x = 50;
    payload.y = 25;
    payload.eventPointX = 60;
    payload.eventPointY = 45;
    payload.button = "left";
    payload.clickCount = 1;
    return payload;
}

// Adds ways to build a small element tree and place one of its elements under the click point.
// Tests that plant nothing exercise the failed lookup instead.
class ClickExecutorTest : public testing::ForegroundExecutorTest {
protected:
    AXElement addWindow(pid_t pid) { return desktop.accessibility->addWindow(pid, {{"AXRole", std::string("AXWindow")}}); }

    // An element whose "AXParent" names its parent, as toolkits report it.
    AXElement addChild(const AXElement& parent, fake::FakeAccessibility::Attributes attributes, std::vector<std::string> actions = {}) {
        // The parent is given twice: here as the attribute and below as the element's place in the
        // fake's tree. The attribute overwrites an "AXParent" the caller may have passed.
        attributes["AXParent"] = parent;
        return desktop.accessibility->addElement(parent, std::move(attributes), std::move(actions));
    }

    void hitReturns(const AXElement& element) {
        // Answers with the same element at every coordinate, so these tests do not show which
        // point was looked up.
        desktop.accessibility->setHitTest([element](float, float) { return AXResult<AXElement>{AXStatus::success, element}; });
    }

    // Hides the base class's function of the same name, which is why the call below has to be
    // qualified.
    void expectError(const ClickRequestPayload& payload, Case errorCase, const std::string& message) {
        ForegroundExecutorTest::expectError([&] { ClickExecutor::performClick(payload); }, errorCase, message);
    }
};

// One way to spoil a valid request: the text that names the row when it fails, the change itself,
// and the message the refusal must carry.
struct InvalidCase {
    const char* change;
    std::function<void(ClickRequestPayload&)> apply;
    std::string message;
};

TEST_F(ClickExecutorTest, invalidRequestsAreRefusedByTheFirstFailingCheckBeforeTheLockIsTouched) {
    const std::string boundary = "Click boundary must resolve to a positive rectangle.";
    const std::string hotZone = "Click coordinate must stay inside the confirmed hot zone boundary.";
    const std::string eventPoint = "eventPoint must be finite.";
    const std::string button = "Only left/right click buttons are supported.";
    const std::string count = "clickCount must be 1 or 2.";
    // Rows with two faults fix the order of the checks. Width 0 with a bad button must report the
    // boundary, x outside with a NaN event point the hot zone, and "middle" with click count 3 the
    // button. The other rows sit close to a limit, such as x at 100.0001 in a zone 100 wide, or
    // use values that are not finite.
    const std::vector<InvalidCase> cases{
        {"width 0", [](auto& p) { p.boundary.width = 0; }, boundary},
        {"height negative", [](auto& p) { p.boundary.height = -1; }, boundary},
        {"width infinite", [](auto& p) { p.boundary.width = infinity; }, boundary},
        {"height NaN", [&](auto& p) { p.boundary.height = notANumber; }, boundary},
        {"width 0 and a bad button", [](auto& p) { p.boundary.width = 0; p.button = "middle"; }, boundary},
        {"x just below 0", [](auto& p) { p.x = -0.0001; }, hotZone},
        {"x past the width", [](auto& p) { p.x = 100.0001; }, hotZone},
        {"y past the height", [](auto& p) { p.y = 51; }, hotZone},
        {"x NaN", [&](auto& p) { p.x = notANumber; }, hotZone},
        {"y infinite", [](auto& p) { p.y = infinity; }, hotZone},
        {"x outside and event point NaN", [&](auto& p) { p.x = -1; p.eventPointX = notANumber; }, hotZone},
        {"event point x NaN", [&](auto& p) { p.eventPointX = notANumber; }, eventPoint},
        {"event point y infinite", [](auto& p) { p.eventPointY = -infinity; }, eventPoint},
        {"button Left", [](auto& p) { p.button = "Left"; }, button},
        {"button empty", [](auto& p) { p.button = ""; }, button},
        {"button middle and click count 3", [](auto& p) { p.button = "middle"; p.clickCount = 3; }, button},
        {"click count 0", [](auto& p) { p.clickCount = 0; }, count},
        {"click count 3", [](auto& p) { p.clickCount = 3; }, count},
        {"click count -1", [](auto& p) { p.clickCount = -1; }, count},
    };
    for (const auto& invalid : cases) {
        SCOPED_TRACE(invalid.change);
        // Built anew for each row, so that one row's fault does not carry over into the next.
        ClickRequestPayload payload = validPayload();
        invalid.apply(payload);
        expectError(payload, Case::invalidArgument, invalid.message);
    }
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    // The directory would exist had the lock been taken, so its absence shows that every row was
    // refused earlier.
    EXPECT_FALSE(std::filesystem::exists(directory / "locks"));
}

TEST_F(ClickExecutorTest, coordinatesOnTheZonesEdgesAndCornersAreInside) {
    // Both ends of each range belong to the zone: x runs from 0 to 100 and y from 0 to 50, so 100
    // passes here while 100.0001 is refused above.
    for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{100.0, 50.0}, std::pair{100.0, 0.0}, std::pair{0.0, 50.0}}) {
        ClickRequestPayload payload = validPayload();
        payload.x = x;
        payload.y = y;
        EXPECT_NO_THROW(ClickExecutor::validate(payload)) << x << ", " << y;
    }
}

TEST_F(ClickExecutorTest, anInvalidRequestIsRefusedEvenWhileTheLockIsHeldElsewhere) {
    // Held until the test ends. If the lock were tried before validation, the error would be
    // foregroundInputBusy instead of invalidArgument.
    auto held = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    ClickRequestPayload payload = validPayload();
    payload.clickCount = 3;
    expectError(payload, Case::invalidArgument, "clickCount must be 1 or 2.");
}

TEST_F(ClickExecutorTest, aBusyLockIsReportedBeforeAMissingPermission) {
    // Two reasons to refuse are present at once, and the message shows which is checked first.
    desktop.accessibility->setTrusted(false);
    auto held = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
    expectError(validPayload(), Case::foregroundInputBusy, "Another Velmo operation owns foreground input; retry after it completes.");
}

TEST_F(ClickExecutorTest, anActiveUserIsNeverInterruptedAndTheLockIsNotTaken) {
    // Input 0.29 seconds ago still counts as an active user. The case is the same as for a busy
    // lock, so the message is what tells the two apart.
    desktop.events->setSecondsSinceLastInput(0.29);
    expectError(validPayload(), Case::foregroundInputBusy, "User input is active; foreground automation was not started.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    EXPECT_FALSE(std::filesystem::exists(directory / "locks"));
}

TEST_F(ClickExecutorTest, anotherProcessHoldingTheLockMakesTheClickBusyAndPostsNothingUntilItDies) {
    ForegroundInputCoordinator::acquire(lockPath(), 1.0).release();
    testing::LockHolder holder(lockPath());
    ASSERT_TRUE(holder.holding());
    expectError(validPayload(), Case::foregroundInputBusy, "Another Velmo operation owns foreground input; retry after it completes.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    // Killed rather than asked to let go: the lock must come free through the process's death
    // alone, or a crashed holder would block every later click.
    holder.kill();
    EXPECT_EQ(ClickExecutor::performClick(validPayload()).strategy, "cg_event_after_ax_fallback");
}

TEST_F(ClickExecutorTest, withoutAccessibilityPermissionNothingIsPostedAndTheLeaseIsGivenBack) {
    desktop.accessibility->setTrusted(false);
    expectError(validPayload(), Case::axDenied, "Accessibility permission is required before VelmoComputerUseService can press desktop controls.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    // The permission is checked with the lease already held, so the refusal has to hand it back on
    // its way out.
    expectLockFree();
}

TEST_F(ClickExecutorTest, aFailedLookupWithoutAnExpectedPidClicksAndSaysWhyNoElementWasNamed) {
    // No hit test is set, so the lookup fails. Without an expected pid there is no owner to
    // confirm, so the click goes ahead and the failure text takes the place of the element's
    // summary.
    ClickResult result = ClickExecutor::performClick(validPayload());
    EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
    EXPECT_EQ(result.axElement, "AX lookup failed status=-25204");
    EXPECT_EQ(result.targetSummary, result.axElement);
    EXPECT_EQ(postedMouseTypes(), (std::vector{MouseEventType::leftMouseDown, MouseEventType::leftMouseUp}));
    for (const auto& event : desktop.events->mouseEvents()) {
        // Events go to the screen point 60,45, not to 50,25, the position inside the zone.
        EXPECT_EQ(event.point.x, 60);
        EXPECT_EQ(event.point.y, 45);
        EXPECT_EQ(event.button, MouseButton::left);
        EXPECT_EQ(event.clickState, 1);
    }
    expectLockFree();
}

TEST_F(ClickExecutorTest, aLookupThatSucceedsWithoutAnElementReportsStatusZero) {
    // The call itself succeeds but finds nothing. That is treated as a failed lookup all the same,
    // and the status in the text is then success, written as 0.
    desktop.accessibility->setHitTest([](float, float) { return AXResult<AXElement>{AXStatus::success, std::nullopt}; });
    EXPECT_EQ(ClickExecutor::performClick(validPayload()).axElement, "AX lookup failed status=0");
}

TEST_F(ClickExecutorTest, aFailedLookupWithAnExpectedPidIsInterceptedWithoutInput) {
    ClickRequestPayload payload = validPayload();
    // The same failed lookup as in the tests above, but now an owner has to be confirmed. As that
    // cannot be done, the click is refused instead of posted.
    payload.expectedTargetPid = targetPid;
    expectError(payload, Case::targetIntercepted, "hit_test_failed: AX lookup failed status=-25204");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    expectLockFree();
}

// A window whose toolkit draws at a scale the X server cannot confirm: a
// screen point says nothing of where in it the click would land.
TEST_F(ClickExecutorTest, aPointInAWindowOfUnknownScaleIsRefusedWhicheverProcessIsExpectedAndNothingIsPosted) {
    desktop.accessibility->setHitTest([](float, float) { return AXResult<AXElement>{AXStatus::notEnoughPrecision, std::nullopt}; });
    for (std::optional<std::int32_t> expected : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{targetPid}}) {
        ClickRequestPayload payload = validPayload();
        payload.expectedTargetPid = expected;
        expectError(payload, Case::targetIntercepted,
                    "hit_test_failed: the window at (60, 45) draws at a scale that could not be told from its X window, so no screen point can be "
                    "placed in it; press or set its elements through accessibility instead (click_element in background mode, set_element_value).");
        EXPECT_TRUE(desktop.events->mouseEvents().empty());
        expectLockFree();
    }
}

TEST_F(ClickExecutorTest, anElementOfAnotherProcessUnderThePointIsInterceptedWithItsSummary) {
    // The button offers AXPress, so nothing but the comparison of 812 with 455 keeps it from being
    // pressed.
    AXElement button = addChild(addWindow(otherPid), {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("OK")}}, {"AXPress"});
    hitReturns(button);
    ClickRequestPayload payload = validPayload();
    payload.expectedTargetPid = targetPid;
    expectError(payload, Case::targetIntercepted, "Click eventPoint was intercepted by pid=812, expected pid=455. pid=812; role=AXButton; title=OK");
    EXPECT_TRUE(desktop.accessibility->performedActions().empty());
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    expectLockFree();
}

TEST_F(ClickExecutorTest, withoutAnExpectedPidAPointOverAnotherApplicationIsClickedAllTheSame) {
    AXElement button = addChild(addWindow(otherPid), {{"AXRole", std::string("AXButton")}}, {"AXPress"});
    hitReturns(button);
    EXPECT_EQ(ClickExecutor::performClick(validPayload()).strategy, "ax_press");
    // Pressed through accessibility although another process owns it: the owner matters only once
    // a pid is expected.
    EXPECT_EQ(desktop.accessibility->performedActions(), (std::vector<std::pair<AXElement, std::string>>{{button, "AXPress"}}));
}

TEST_F(ClickExecutorTest, anUnreadableHitPidLetsTheClickProceed) {
    // This element was never added to the fake, so neither its pid nor its attributes can be read.
    // A refusal needs a pid that is known to differ; an unknown one lets the click through.
    hitReturns(AXElement{"gone", "/e404"});
    ClickRequestPayload payload = validPayload();
    payload.expectedTargetPid = targetPid;
    ClickResult result = ClickExecutor::performClick(payload);
    EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
    EXPECT_FALSE(result.axElement.has_value());
    // With no summary the key is left out of the encoded record, not written as null.
    EXPECT_FALSE(encodeRecord(result).contains("axElement"));
    EXPECT_EQ(desktop.events->mouseEvents().size(), 2u);
}

TEST_F(ClickExecutorTest, textInsideAButtonPressesTheButtonAndNamesBoth) {
    AXElement button = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Save")}}, {"AXPress"});
    // The label offers no action of its own, so the search climbs from it to the button.
    AXElement label = addChild(button, {{"AXRole", std::string("AXStaticText")}, {"AXValue", std::string("Save")}});
    hitReturns(label);
    ClickRequestPayload payload = validPayload();
    payload.expectedTargetPid = targetPid;
    ClickResult result = ClickExecutor::performClick(payload);
    EXPECT_EQ(result.strategy, "ax_press");
    // Hit and pressed element differ here, so both are named. The label's value is given as a
    // length, 4 for "Save", while the button's title is shown in full.
    EXPECT_EQ(result.axElement, "hit=[pid=455; role=AXStaticText; valueLength=4]; pressed=[pid=455; role=AXButton; title=Save]");
    EXPECT_EQ(result.targetSummary, result.axElement);
    EXPECT_EQ(desktop.accessibility->performedActions(), (std::vector<std::pair<AXElement, std::string>>{{button, "AXPress"}}));
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    expectLockFree();
}

TEST_F(ClickExecutorTest, aPressableElementHitDirectlyIsNamedOnce) {
    // AXPress is listed second on purpose: it must be found anywhere among the actions, not just
    // at the front.
    AXElement button = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("OK")}}, {"AXShowMenu", "AXPress"});
    hitReturns(button);
    EXPECT_EQ(ClickExecutor::performClick(validPayload()).axElement, "pid=455; role=AXButton; title=OK");
}

TEST_F(ClickExecutorTest, thePressableAncestorIsSoughtThroughEightElementsAndNoFurther) {
    // The depth counts both the hit element and the button. At 8 there are seven groups below the
    // button, which is the eighth element looked at and gets pressed; at 9 it lies one step too
    // far and the mouse is used.
    for (int depth : {8, 9}) {
        SCOPED_TRACE(depth);
        // A new desktop for each round, so the second does not see the window and hit test of the
        // first.
        desktop = fake::FakeDesktop::install();
        AXElement element = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}}, {"AXPress"});
        for (int level = 1; level < depth; ++level) element = addChild(element, {{"AXRole", std::string("AXGroup")}});
        hitReturns(element);
        EXPECT_EQ(ClickExecutor::performClick(validPayload()).strategy, depth == 8 ? "ax_press" : "cg_event_after_ax_fallback");
    }
}

TEST_F(ClickExecutorTest, aFailedPressFallsBackToTheMouseWithTheHitSummary) {
    AXElement button = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}}, {"AXPress"});
    AXElement label = addChild(button, {{"AXRole", std::string("AXStaticText")}});
    // The action exists but fails when performed, which is a different path from finding no
    // pressable element.
    desktop.accessibility->setActionStatus(button, "AXPress", AXStatus::cannotComplete);
    hitReturns(label);
    ClickResult result = ClickExecutor::performClick(validPayload());
    EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
    // Names the label that was hit and leaves out the button, because nothing was pressed in the
    // end.
    EXPECT_EQ(result.axElement, "pid=455; role=AXStaticText");
    EXPECT_EQ(desktop.events->mouseEvents().size(), 2u);
}

TEST_F(ClickExecutorTest, aDoubleClickPostsTwoPairsWithClickStatesOneThenTwo) {
    ClickRequestPayload payload = validPayload();
    payload.clickCount = 2;
    ClickExecutor::performClick(payload);
    auto events = desktop.events->mouseEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(postedMouseTypes(), (std::vector{MouseEventType::leftMouseDown, MouseEventType::leftMouseUp, MouseEventType::leftMouseDown, MouseEventType::leftMouseUp}));
    // The click state tells toolkits which click of a series an event belongs to. Down and up
    // share it, and it rises to 2 for the second pair; two pairs both marked 1 would read as
    // separate single clicks.
    EXPECT_EQ((std::vector{events[0].clickState, events[1].clickState, events[2].clickState, events[3].clickState}), (std::vector{1, 1, 2, 2}));
}

TEST_F(ClickExecutorTest, aDoubleClickOnAPressableElementIsADoubleClickNeverAPress) {
    // A double click selects a word or opens an item; one press of the
    // element under it would be a single click that says it succeeded.
    AXElement button = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("Open")}}, {"AXPress"});
    hitReturns(button);
    ClickRequestPayload payload = validPayload();
    payload.clickCount = 2;
    payload.expectedTargetPid = targetPid;
    ClickResult result = ClickExecutor::performClick(payload);
    EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
    EXPECT_EQ(result.axElement, "pid=455; role=AXButton; title=Open");
    EXPECT_TRUE(desktop.accessibility->performedActions().empty());
    EXPECT_EQ(desktop.events->mouseEvents().size(), 4u);
    expectLockFree();
}

struct ContainerCase {
    const char* name;
    fake::FakeAccessibility::Attributes container;
};

TEST_F(ClickExecutorTest, aTableListOrDocumentAboveTheHitElementIsNeverPressedInItsPlace) {
    // Calc's cell offers no press while its sheet, selectable in the
    // document, does: pressing the sheet is no click on the cell.
    const std::vector<ContainerCase> cases{
        {"table", {{"AXRole", std::string("AXTable")}, {"AXTitle", std::string("Sheet1")}}},
        {"list", {{"AXRole", std::string("AXList")}}},
        {"tree", {{"AXRole", std::string("AXOutline")}}},
        {"web page", {{"AXRole", std::string("AXWebArea")}}},
        {"document", {{"AXRole", std::string("AXGroup")}, {"AXSubrole", std::string("AXDocument")}}},
    };
    for (const auto& containerCase : cases) {
        SCOPED_TRACE(containerCase.name);
        desktop = fake::FakeDesktop::install();
        AXElement window = addWindow(targetPid);
        AXElement pressableAbove = addChild(window, {{"AXRole", std::string("AXGroup")}}, {"AXPress"});
        AXElement container = addChild(pressableAbove, containerCase.container, {"AXPress"});
        AXElement cell = addChild(container, {{"AXRole", std::string("AXCell")}, {"AXTitle", std::string("A2")}});
        hitReturns(cell);
        ClickResult result = ClickExecutor::performClick(validPayload());
        EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
        EXPECT_EQ(result.axElement, "pid=455; role=AXCell; title=A2");
        EXPECT_TRUE(desktop.accessibility->performedActions().empty());
        EXPECT_EQ(desktop.events->mouseEvents().size(), 2u);
    }
}

TEST_F(ClickExecutorTest, aCellThatPressesItselfInsideATableIsPressed) {
    AXElement table = addChild(addWindow(targetPid), {{"AXRole", std::string("AXTable")}}, {"AXPress"});
    AXElement cell = addChild(table, {{"AXRole", std::string("AXCell")}}, {"AXPress"});
    AXElement text = addChild(cell, {{"AXRole", std::string("AXStaticText")}});
    hitReturns(text);
    EXPECT_EQ(ClickExecutor::performClick(validPayload()).strategy, "ax_press");
    EXPECT_EQ(desktop.accessibility->performedActions(), (std::vector<std::pair<AXElement, std::string>>{{cell, "AXPress"}}));
}

TEST_F(ClickExecutorTest, aCellOfATableThatBuildsItsCellsOnDemandIsClickedWithTheMouseNeverPressed) {
    // Calc's sheet: a press moves its cursor but leaves the keys with the
    // window in front; the pointer's click puts them in the cell.
    for (bool onTheCellsText : {false, true}) {
        SCOPED_TRACE(onTheCellsText ? "the cell's text" : "the cell");
        desktop = fake::FakeDesktop::install();
        AXElement table = addChild(addWindow(targetPid), {{"AXRole", std::string("AXTable")}}, {"AXPress"});
        AXElement cell = addChild(table, {{"AXRole", std::string("AXCell")}, {"AXTitle", std::string("C3")}}, {"AXPress"});
        AXElement text = addChild(cell, {{"AXRole", std::string("AXStaticText")}});
        desktop.accessibility->setBuildsChildrenOnDemand(table, 1);
        hitReturns(onTheCellsText ? text : desktop.accessibility->freshObject(cell));
        ClickResult result = ClickExecutor::performClick(validPayload());
        EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
        EXPECT_TRUE(desktop.accessibility->performedActions().empty());
        EXPECT_EQ(desktop.events->mouseEvents().size(), 2u);
    }
}

TEST_F(ClickExecutorTest, aRightClickUsesTheRightButtonsEvents) {
    ClickRequestPayload payload = validPayload();
    payload.button = "right";
    ClickExecutor::performClick(payload);
    EXPECT_EQ(postedMouseTypes(), (std::vector{MouseEventType::rightMouseDown, MouseEventType::rightMouseUp}));
    for (const auto& event : desktop.events->mouseEvents()) EXPECT_EQ(event.button, MouseButton::right);
}

TEST_F(ClickExecutorTest, aRightClickOnAPressableElementIsARightClickNeverAPress) {
    // A press is a left click's effect: a right click on a link or a page
    // must open its context menu, not follow it.
    AXElement link = addChild(addWindow(targetPid), {{"AXRole", std::string("AXLink")}, {"AXTitle", std::string("Next")}}, {"AXPress"});
    hitReturns(link);
    ClickRequestPayload payload = validPayload();
    payload.button = "right";
    payload.expectedTargetPid = targetPid;
    ClickResult result = ClickExecutor::performClick(payload);
    // The strategy has the same name as after a failed press, though no press was tried; the empty
    // list of performed actions is what proves that.
    EXPECT_EQ(result.strategy, "cg_event_after_ax_fallback");
    EXPECT_EQ(result.axElement, "pid=455; role=AXLink; title=Next");
    EXPECT_TRUE(desktop.accessibility->performedActions().empty());
    EXPECT_EQ(postedMouseTypes(), (std::vector{MouseEventType::rightMouseDown, MouseEventType::rightMouseUp}));
    expectLockFree();
}

TEST_F(ClickExecutorTest, anEventThatCannotBeCreatedFailsWithTheRoundedPointAndKeepsWhatWasPosted) {
    // Counting starts at 0, so the events 0 and 1, the first click's down and up, are posted and
    // the second click's down fails.
    desktop.events->failMouseEventsFrom(2);
    ClickRequestPayload payload = validPayload();
    payload.clickCount = 2;
    payload.eventPointX = 119.5;
    payload.eventPointY = 47.6;
    // The message rounds to whole numbers, 119.5 to 120 and 47.6 to 48. The two events already
    // posted cannot be taken back and stay in the record.
    expectError(payload, Case::osEventFailed, "Failed to create CG mouse events for eventPoint (120, 48).");
    EXPECT_EQ(desktop.events->mouseEvents().size(), 2u);
    expectLockFree();
}

TEST_F(ClickExecutorTest, negativeHalvesRoundAwayFromZeroInTheFailureMessage) {
    desktop.events->failMouseEventsFrom(0);
    ClickRequestPayload payload = validPayload();
    // -0.4 must read as "0" and not "-0". The -2.5 below becomes -3, where rounding half to even
    // would give -2.
    payload.eventPointX = -0.4;
    payload.eventPointY = -2.5;
    expectError(payload, Case::osEventFailed, "Failed to create CG mouse events for eventPoint (0, -3).");
}

TEST_F(ClickExecutorTest, theDispatcherAnswersWithTheResultRecord) {
    AXElement button = addChild(addWindow(targetPid), {{"AXRole", std::string("AXButton")}, {"AXTitle", std::string("OK")}}, {"AXPress"});
    hitReturns(button);
    JSONValue response = readJSON(handleFramePayload(
        R"({"kind":"click_coordinate","requestId":"c1","payload":{"boundary":{"x":0,"y":0,"width":10,"height":10},"x":10,"y":10,)"
        R"("eventPointX":5.5,"eventPointY":6,"button":"left","clickCount":1,"sessionId":"s","expectedTargetPid":455}})"));
    ASSERT_EQ(response["ok"], true) << response.dump();
    JSONValue expected = {{"strategy", "ax_press"},     {"axElement", "pid=455; role=AXButton; title=OK"},
                          {"eventPointX", 5.5},         {"eventPointY", 6},
                          {"axTrust", "trusted"},       {"targetMatched", true},
                          {"hitTestPassed", true},      {"actionPerformed", true},
                          {"verified", true},           {"targetSummary", "pid=455; role=AXButton; title=OK"}};
    // The whole object is compared, so a field that is added, dropped or renamed in the result
    // makes this fail.
    EXPECT_EQ(response["result"], expected);
}

TEST_F(ClickExecutorTest, theDispatcherReportsARefusalWithItsCode) {
    // Zone, point and count are all valid, which leaves the button as the one reason to refuse.
    JSONValue response = readJSON(handleFramePayload(
        R"({"kind":"click_coordinate","requestId":"c2","payload":{"boundary":{"x":0,"y":0,"width":10,"height":10},"x":1,"y":1,)"
        R"("eventPointX":5,"eventPointY":6,"button":"middle","clickCount":1}})"));
    EXPECT_EQ(response["error"]["code"], "invalid_argument");
    EXPECT_EQ(response["error"]["message"], "Only left/right click buttons are supported.");
    EXPECT_EQ(response["error"]["recoverable"], false);
}

// Tests the summary text directly, with no click performed, so a fake desktop is all the setup it
// needs.
class ClickSummaryTest : public ::testing::Test {
protected:
    void SetUp() override { desktop = fake::FakeDesktop::install(); }

    // Puts an element with the given attributes into a bare window and returns its summary. The
    // element is of process 455, which is why each expected text opens with that pid.
    std::optional<std::string> summaryOf(fake::FakeAccessibility::Attributes attributes) {
        AXElement window = desktop.accessibility->addWindow(targetPid, {});
        return ClickExecutor::axElementSummary(desktop.accessibility->addElement(window, std::move(attributes)));
    }

    fake::FakeDesktop desktop;
};

TEST_F(ClickSummaryTest, listsThePartsInOrderAndShowsValuesOnlyByLength) {
    // The attributes are listed in the reverse of the expected order, so the order of the output
    // must come from the summary itself. "héllo" takes six bytes in UTF-8 but has five characters,
    // and the length reported is 5.
    auto summary = summaryOf({{"AXValue", std::string("héllo")},
                              {"AXDescription", std::string("greeting")},
                              {"AXTitle", std::string("Name")},
                              {"AXRoleDescription", std::string("text field")},
                              {"AXSubrole", std::string("AXSearchField")},
                              {"AXRole", std::string("AXTextField")}});
    EXPECT_EQ(summary, "pid=455; role=AXTextField; subrole=AXSearchField; roleDescription=text field; title=Name; description=greeting; valueLength=5");
}

TEST_F(ClickSummaryTest, emptyStringsAreMissingAndNumbersReadAsDecimalText) {
    EXPECT_EQ(summaryOf({{"AXRole", std::string("AXCheckBox")}, {"AXTitle", std::string("")}, {"AXValue", std::string("")}}), "pid=455; role=AXCheckBox");
    // The length is that of the value as text: 0.5 is written "0.5" and counts 3, true counts 1.
    // As a title, 2.0 is written "2", without the decimal part.
    EXPECT_EQ(summaryOf({{"AXValue", 0.5}}), "pid=455; valueLength=3");
    EXPECT_EQ(summaryOf({{"AXValue", true}}), "pid=455; valueLength=1");
    EXPECT_EQ(summaryOf({{"AXTitle", 2.0}}), "pid=455; title=2");
}

TEST_F(ClickSummaryTest, titlesAndDescriptionsStayOnOneLineAndAreCutAt160Characters) {
    std::string title(200, 'T');
    // 160 of the 200 characters are kept and the remaining 40 are counted in the suffix.
    EXPECT_EQ(summaryOf({{"AXTitle", title}}), "pid=455; title=" + std::string(160, 'T') + "...[truncated 40 chars]");
    // The line break becomes the four visible characters \r\n, so the summary stays on a single
    // line.
    EXPECT_EQ(summaryOf({{"AXDescription", std::string("one\r\ntwo")}}), "pid=455; description=one\\r\\ntwo");
    std::string emoji = "👩‍👩‍👧";  // one character of several scalars
    std::string emojiTitle;
    // 161 characters are one more than the limit, so exactly one is cut. Each is built from five
    // scalars, so counting scalars would see 805 and cut in the wrong place, perhaps in the middle
    // of an emoji.
    for (int count = 0; count < 161; ++count) emojiTitle += emoji;
    std::string expected;
    for (int count = 0; count < 160; ++count) expected += emoji;
    EXPECT_EQ(summaryOf({{"AXTitle", emojiTitle}}), "pid=455; title=" + expected + "...[truncated 1 chars]");
}

// The element was never added to the fake, so not even a pid can be read; the result is then no
// summary at all instead of an empty string.
TEST_F(ClickSummaryTest, anElementWithNothingReadableHasNoSummary) { EXPECT_EQ(ClickExecutor::axElementSummary({"gone", "/e1"}), std::nullopt); }

}  // namespace
}  // namespace velmo
