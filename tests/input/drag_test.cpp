#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "input/click_executor.h"
#include "input/foreground_executor_fixture.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// The two owners must differ, and expected messages below spell out 455 and 812, so a change here
// needs one there.
constexpr pid_t targetPid = 455;
constexpr pid_t otherPid = 812;
constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

DragRequestPayload validPayload() {
    DragRequestPayload payload;
    // The boundary's corner is at 100,100. The from and to points are relative to it and the event
    // points are on the screen, so 10,20 and 110,120 are the same place.
    payload.boundary = {100, 100, 400, 300};
    payload.fromX = 10;
    payload.fromY = 20;
    payload.toX = 190;
    payload.toY = 200;
    payload.eventFromX = 110;
    payload.eventFromY = 120;
    payload.eventToX = 290;
    payload.eventToY = 300;
    payload.durationMs = 900;
    return payload;
}

class DragTest : public testing::ForegroundExecutorTest {
protected:
    // Puts a button into a new window of the process and returns the button, the element a hit
    // test reports.
    AXElement addElementOf(pid_t pid, const std::string& title) {
        AXElement window = desktop.accessibility->addWindow(pid, {{"AXRole", std::string("AXWindow")}});
        return desktop.accessibility->addElement(window, {{"AXRole", std::string("AXButton")}, {"AXTitle", title}});
    }

    // Start and end points of validPayload() hit the two elements given.
    void hitsAtStartAndEnd(std::optional<AXElement> start, std::optional<AXElement> end) {
        // Captures by copy because the desktop keeps the function after this helper has returned.
        desktop.accessibility->setHitTest([=](float x, float) {
            // The start is at x 110 and the end at x 290, so 200 tells them apart. A test that
            // moves either point across 200 would get the wrong element.
            auto element = x < 200 ? start : end;
            // An absent element stands for a failed lookup, not for an empty place found
            // successfully.
            if (!element) return AXResult<AXElement>{AXStatus::cannotComplete, std::nullopt};
            return AXResult<AXElement>{AXStatus::success, element};
        });
    }

    void expectError(const DragRequestPayload& payload, Case errorCase, const std::string& message) {
        // This overload hides the base class's expectError, so the base version has to be named in
        // full.
        ForegroundExecutorTest::expectError([&] { ClickExecutor::performDrag(payload); }, errorCase, message);
    }
};

// The change is a label for the failure trace, apply spoils a valid payload, and the message is
// the one expected.
struct InvalidCase {
    const char* change;
    std::function<void(DragRequestPayload&)> apply;
    std::string message;
};

TEST_F(DragTest, invalidRequestsAreRefusedByTheFirstFailingCheckBeforeTheLockIsTouched) {
    const std::string boundary = "Drag boundary must resolve to a positive rectangle.";
    const std::string hotZone = "Drag coordinates must stay inside the confirmed hot zone boundary.";
    const std::string eventPoints = "Drag event points must be finite.";
    const std::string duration = "durationMs must stay between 50 and 2000.";
    // Entries with two faults settle the order of the checks: boundary, then hot zone, then event
    // points, then duration. An infinite height with duration 0, for instance, must be reported as
    // a bad boundary.
    const std::vector<InvalidCase> cases{
        {"width 0", [](auto& p) { p.boundary.width = 0; }, boundary},
        {"height NaN", [&](auto& p) { p.boundary.height = notANumber; }, boundary},
        {"height infinite and duration 0", [](auto& p) { p.boundary.height = infinity; p.durationMs = 0; }, boundary},
        {"fromX below 0", [](auto& p) { p.fromX = -0.5; }, hotZone},
        {"fromY past the height", [](auto& p) { p.fromY = 300.01; }, hotZone},
        {"toX past the width", [](auto& p) { p.toX = 401; }, hotZone},
        {"toY NaN", [&](auto& p) { p.toY = notANumber; }, hotZone},
        {"toX outside and event point infinite", [](auto& p) { p.toX = -1; p.eventToX = infinity; }, hotZone},
        {"eventFromX NaN", [&](auto& p) { p.eventFromX = notANumber; }, eventPoints},
        {"eventToY infinite", [](auto& p) { p.eventToY = -infinity; }, eventPoints},
        {"event point NaN and duration 0", [&](auto& p) { p.eventFromY = notANumber; p.durationMs = 0; }, eventPoints},
        {"duration 49", [](auto& p) { p.durationMs = 49; }, duration},
        {"duration 2001", [](auto& p) { p.durationMs = 2001; }, duration},
    };
    for (const auto& invalid : cases) {
        SCOPED_TRACE(invalid.change);
        // Made anew for each case, so one case's change cannot leak into the next.
        DragRequestPayload payload = validPayload();
        invalid.apply(payload);
        expectError(payload, Case::invalidArgument, invalid.message);
    }
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    // The missing directory shows that no lock file was made, so a malformed request is turned
    // away before it could compete for the lock.
    EXPECT_FALSE(std::filesystem::exists(directory / "locks"));
}

TEST_F(DragTest, zoneEdgesAndTheDurationLimitsAreAccepted) {
    DragRequestPayload payload = validPayload();
    // The zone includes its edges: 0 on both axes, the full width 400 and the full height 300.
    payload.fromX = 0;
    payload.fromY = 300;
    payload.toX = 400;
    payload.toY = 0;
    for (std::uint64_t duration : {50u, 2000u}) {
        payload.durationMs = duration;
        // Validation alone is called, so no gesture runs and no lock is needed.
        EXPECT_NO_THROW(ClickExecutor::validateDrag(payload)) << duration;
    }
}

TEST_F(DragTest, theGestureMovesPressesDragsInEighteenEvenStepsAndReleasesAtTheEnd) {
    DragResult result = ClickExecutor::performDrag(validPayload());
    auto events = desktop.events->mouseEvents();
    // One move, one press, 18 steps and one release.
    ASSERT_EQ(events.size(), 21u);
    std::vector<MouseEventType> expected{MouseEventType::mouseMoved, MouseEventType::leftMouseDown};
    expected.insert(expected.end(), 18, MouseEventType::leftMouseDragged);
    expected.push_back(MouseEventType::leftMouseUp);
    EXPECT_EQ(postedMouseTypes(), expected);
    EXPECT_EQ(events[0].point, (Point{110, 120}));
    EXPECT_EQ(events[1].point, (Point{110, 120}));
    for (int step = 1; step <= 18; ++step) {
        // Events 0 and 1 are the move and the press, so step n is event n + 1. Both axes cover
        // 180, which makes 10 a step: step 9 is at 200,210.
        EXPECT_DOUBLE_EQ(events[1 + step].point.x, 110 + 180.0 * step / 18) << step;
        EXPECT_DOUBLE_EQ(events[1 + step].point.y, 120 + 180.0 * step / 18) << step;
    }
    EXPECT_EQ(events[19].point, (Point{290, 300}));
    // The release repeats the point of the last step, so the button comes up exactly where the
    // drag ended.
    EXPECT_EQ(events[20].point, (Point{290, 300}));
    for (const auto& event : events) {
        EXPECT_EQ(event.button, MouseButton::left);
        EXPECT_EQ(event.clickState, 1);
    }
    EXPECT_EQ(result.strategy, "cg_event_drag");
    EXPECT_EQ((std::vector{result.eventFromX, result.eventFromY, result.eventToX, result.eventToY}), (std::vector<double>{110, 120, 290, 300}));
    expectLockFree();
}

TEST_F(DragTest, theLastStepLandsExactlyOnAnEndPointThatArithmeticWouldMiss) {
    DragRequestPayload payload = validPayload();
    // With these numbers, start plus distance misses the end by a rounding error. The points below
    // are compared exactly, so the last step has to use the given end point itself.
    payload.eventFromX = 3.3;
    payload.eventFromY = 100.7;
    payload.eventToX = 0.9;  // 3.3 + (0.9 - 3.3) is 0.8999999999999999
    payload.eventToY = 0.3;
    ClickExecutor::performDrag(payload);
    auto events = desktop.events->mouseEvents();
    ASSERT_EQ(events.size(), 21u);
    EXPECT_EQ(events[19].point, (Point{0.9, 0.3}));
    EXPECT_EQ(events[20].point, (Point{0.9, 0.3}));
}

TEST_F(DragTest, equalStartAndEndDragOnTheSpot) {
    DragRequestPayload payload = validPayload();
    // A drag of no length is not an error; its events all stay on the start point.
    payload.eventToX = payload.eventFromX;
    payload.eventToY = payload.eventFromY;
    ClickExecutor::performDrag(payload);
    for (const auto& event : desktop.events->mouseEvents()) EXPECT_EQ(event.point, (Point{110, 120}));
}

TEST_F(DragTest, theDurationSetsOnlyTheStepPauseInWholeMilliseconds) {
    // 0.04 s after the move, 0.12 s after the press and 0.08 s before the release.
    const std::vector<std::pair<std::uint64_t, double>> cases{{50, 0.002}, {900, 0.05}, {2000, 0.111}};
    for (auto [duration, stepPause] : cases) {
        SCOPED_TRACE(duration);
        DragRequestPayload payload = validPayload();
        payload.durationMs = duration;
        double before = desktop.clock->monotonicNow();
        ClickExecutor::performDrag(payload);
        // The fixed pauses add up to 0.24 s, so a duration of 900 takes 0.24 + 18 x 0.05 = 1.14 s
        // in all.
        EXPECT_NEAR(desktop.clock->monotonicNow() - before, 0.24 + 18 * stepPause, 1e-9);
    }
}

TEST_F(DragTest, anEventThatCannotBeCreatedEndsTheGestureWithItsMessageAndNoRelease) {
    // Indexes count from 0: 1 is the press, 2 to 19 are the steps, so 7 is the sixth step, and 20
    // is the release.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {1, "Failed to create mouse down event for drag."},
        {7, "Failed to create mouse dragged event."},
        {20, "Failed to create mouse up event for drag."},
    };
    for (const auto& [failingIndex, message] : cases) {
        SCOPED_TRACE(message);
        // A new desktop drops the events and the failure setting of the case before.
        desktop = fake::FakeDesktop::install();
        desktop.events->failMouseEventsFrom(failingIndex);
        expectError(validPayload(), Case::osEventFailed, message);
        // The events before the failing one were posted, so their number equals its index.
        EXPECT_EQ(desktop.events->mouseEvents().size(), failingIndex);
        for (auto type : postedMouseTypes()) EXPECT_NE(type, MouseEventType::leftMouseUp);
        expectLockFree();
    }
}

TEST_F(DragTest, aMoveThatCannotBeCreatedIsSkippedWithoutItsPause) {
    // Creation fails from the first event on. The move is passed over without an error, and the
    // press is what reports the failure.
    desktop.events->failMouseEventsFrom(0);
    double before = desktop.clock->monotonicNow();
    expectError(validPayload(), Case::osEventFailed, "Failed to create mouse down event for drag.");
    // The 0.04 s pause belongs to a posted move; without one the clock must not have advanced at
    // all.
    EXPECT_EQ(desktop.clock->monotonicNow(), before);
}

TEST_F(DragTest, aBusyLockComesBeforeAMissingPermissionWhichComesBeforeTheElementFields) {
    DragRequestPayload payload = validPayload();
    // A state id alone is an incomplete set of element fields. With the lock held and the
    // permission missing, three reasons to refuse exist at once, and removing them one by one
    // shows their order.
    payload.stateId = "state";
    desktop.accessibility->setTrusted(false);
    {
        // Released at the end of this block, so the next call gets past the lock and meets the
        // missing permission.
        auto held = ForegroundInputCoordinator::acquire(lockPath(), 1.0);
        expectError(payload, Case::foregroundInputBusy, "Another Velmo operation owns foreground input; retry after it completes.");
    }
    expectError(payload, Case::axDenied, "Accessibility permission is required before VelmoComputerUseService can drag desktop controls.");
    desktop.accessibility->setTrusted(true);
    expectError(payload, Case::invalidArgument,
                "Element-derived drag requires stateId, sourceElementId, targetElementId, and expectedWindowSignature.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
    expectLockFree();
}

TEST_F(DragTest, anActiveUserIsNeverInterrupted) {
    // Input 0.29 s ago still counts as an active user.
    desktop.events->setSecondsSinceLastInput(0.29);
    expectError(validPayload(), Case::foregroundInputBusy, "User input is active; foreground automation was not started.");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
}

TEST_F(DragTest, aStartPointOverNothingIsDraggedAndSaysTheLookupFailedEvenWithAnExpectedPid) {
    // With nothing found under the start there is no other process to object to, so the drag goes
    // ahead in spite of the expected pid. The end point does belong to that pid.
    hitsAtStartAndEnd(std::nullopt, addElementOf(targetPid, "Drop"));
    DragRequestPayload payload = validPayload();
    payload.expectedTargetPid = targetPid;
    DragResult result = ClickExecutor::performDrag(payload);
    EXPECT_EQ(result.axElement, "AX lookup failed status=-25204");
    EXPECT_EQ(result.targetSummary, result.axElement);
    EXPECT_EQ(desktop.events->mouseEvents().size(), 21u);
}

TEST_F(DragTest, aStartInAWindowOfUnknownScaleIsRefusedBeforeAnyEvent) {
    desktop.accessibility->setHitTest([](float, float) { return AXResult<AXElement>{AXStatus::notEnoughPrecision, std::nullopt}; });
    expectError(validPayload(), Case::targetIntercepted,
                "hit_test_failed: the window at (110, 120) draws at a scale that could not be told from its X window, so no screen point can be "
                "placed in it; press or set its elements through accessibility instead (click_element in background mode, set_element_value).");
    EXPECT_TRUE(desktop.events->mouseEvents().empty());
}

TEST_F(DragTest, theResultNamesWhatLiesUnderTheStartPoint) {
    // Different titles at the two ends show which of them the result describes.
    hitsAtStartAndEnd(addElementOf(targetPid, "Drag me"), addElementOf(targetPid, "Drop"));
    DragRequestPayload payload = validPayload();
    payload.expectedTargetPid = targetPid;
    EXPECT_EQ(ClickExecutor::performDrag(payload).axElement, "pid=455; role=AXButton; title=Drag me");
}

TEST_F(DragTest, aPointOverAnotherProcessThanExpectedIsInterceptedBeforeAnyEvent) {
    // Exactly one end belongs to the other process in each round, so checking just the start or
    // just the end would fail one of them.
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "start" : "end");
        // Must precede the elements and the hit test, which are set up on the desktop installed
        // here.
        desktop = fake::FakeDesktop::install();
        AXElement own = addElementOf(targetPid, "Mine");
        AXElement other = addElementOf(otherPid, "Other");
        hitsAtStartAndEnd(atStart ? other : own, atStart ? own : other);
        DragRequestPayload payload = validPayload();
        payload.expectedTargetPid = targetPid;
        // The message names the owner found, then the one expected, and ends with a description of
        // the element in the way.
        expectError(payload, Case::targetIntercepted, "Click eventPoint was intercepted by pid=812, expected pid=455. pid=812; role=AXButton; title=Other");
        EXPECT_TRUE(desktop.events->mouseEvents().empty());
        expectLockFree();
    }
}

TEST_F(DragTest, theDispatcherAnswersWithTheDragRecordAndRefusesAFractionalDuration) {
    hitsAtStartAndEnd(addElementOf(targetPid, "Drag me"), addElementOf(targetPid, "Drop"));
    // The braces are left off so that each request below can append its own duration.
    const std::string payload =
        R"("boundary":{"x":100,"y":100,"width":400,"height":300},"fromX":10,"fromY":20,"toX":190,"toY":200,)"
        R"("eventFromX":110.5,"eventFromY":120,"eventToX":290,"eventToY":300,"sessionId":"s","windowTitle":"w")";
    JSONValue response = readJSON(handleFramePayload(R"({"kind":"drag_coordinate","requestId":"d1","payload":{)" + payload + R"(,"durationMs":50}})"));
    ASSERT_EQ(response["ok"], true) << response.dump();
    // The whole record is compared, so an added or missing field fails as well. The start's 110.5
    // must come back with its fraction: coordinates may have one, the duration may not.
    JSONValue expected = {{"strategy", "cg_event_drag"}, {"axElement", "pid=455; role=AXButton; title=Drag me"},
                          {"eventFromX", 110.5},         {"eventFromY", 120},
                          {"eventToX", 290},             {"eventToY", 300},
                          {"axTrust", "trusted"},        {"targetMatched", true},
                          {"hitTestPassed", true},       {"actionPerformed", true},
                          {"verified", true},            {"targetSummary", "pid=455; role=AXButton; title=Drag me"}};
    EXPECT_EQ(response["result"], expected);

    // A fraction, a negative number and a quoted number are refused while the request is decoded,
    // so the code is decode_failed and not the range error for durations outside 50 to 2000.
    for (const std::string duration : {"50.5", "-50", "\"50\""}) {
        JSONValue refused = readJSON(handleFramePayload(R"({"kind":"drag_coordinate","requestId":"d2","payload":{)" + payload + R"(,"durationMs":)" + duration + "}}"));
        EXPECT_EQ(refused["error"]["code"], "decode_failed") << duration;
    }
}

}  // namespace
}  // namespace velmo
