// Drags between two elements of an earlier observation, on the fake desktop.

#include <gtest/gtest.h>

#include <functional>

#include "fake/fake_desktop.h"
#include "input/click_executor.h"
#include "input/foreground_input_coordinator.h"
#include "observation/app_state_observation.h"
#include "observation/observation_fixture.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;

// Fixture for drags addressed by element id: one window holds a source and a target card, and the
// observation taken at the end of SetUp supplies the ids, state id and window signature that
// payload() sends back. Tests then change the desktop after that observation to see what the drag
// still accepts.
class ElementDragTest : public testing::ObservationTest {
protected:
    void SetUp() override {
        ObservationTest::SetUp();
        // The override is static and outlives the test object, so TearDown has to clear it, or
        // later tests would use a path inside a directory that is gone.
        ForegroundInputCoordinator::redirectLockPathForTests(std::string(directory / "foreground-input.lock"));
        window = addWindow("Board", {{"AXPosition", Point{0, 0}}, {"AXSize", Size{800, 600}}});
        // The expected drag points follow from these frames: source centre 100 + 40/2 = 120 and
        // 100 + 20/2 = 110, target centre 400 + 60/2 = 430 and 300 + 30/2 = 315.
        source = addCard("Source", {100, 100}, {40, 20});
        target = addCard("Target", {400, 300}, {60, 30});
        // x = 300 lies between the cards, so the source centre at 120 hits the source and the
        // target centre at 430 hits the target. The lambda reads the members through this at call
        // time, so it follows later reassignment.
        desktop.accessibility->setHitTest([this](float x, float) { return AXResult<AXElement>{AXStatus::success, x < 300 ? source : target}; });
        // Has to come after both cards are added, since payload() takes its element ids from this
        // result.
        observation = AppStateExecutor::observeAppState(observePayload());
    }
    void TearDown() override { ForegroundInputCoordinator::redirectLockPathForTests(std::nullopt); }

    static AppStateRequestPayload observePayload() {
        AppStateRequestPayload payload;
        payload.appName = "Editor";
        return payload;
    }

    AXElement addCard(const std::string& title, Point position, Size size) {
        return accessibility().addElement(window, {{"AXRole", std::string("AXButton")}, {"AXTitle", title}, {"AXPosition", position}, {"AXSize", size}});
    }

    // The event coordinates 1 to 4 lie far from both cards, so a drag that used them instead of
    // the element centres would show in the result. expectedTargetPid is left for the tests to
    // set.
    DragRequestPayload payload() const {
        DragRequestPayload request;
        request.boundary = {0, 0, 800, 600};
        request.eventFromX = 1;
        request.eventFromY = 2;
        request.eventToX = 3;
        request.eventToY = 4;
        request.durationMs = 180;
        request.appName = "Editor";
        request.stateId = observation.stateId;
        // Index 0 is the source and 1 the target, so the order in which SetUp adds the cards
        // matters.
        request.sourceElementId = observation.elements.at(0).elementId;
        request.targetElementId = observation.elements.at(1).elementId;
        request.expectedWindowSignature = observation.windowSignature;
        return request;
    }

    // Checks a refusal from three sides: the error itself, no mouse event posted, and the lock
    // free again afterwards.
    void expectRefused(const DragRequestPayload& request, Case errorCase, const std::string& message) {
        try {
            ClickExecutor::performDrag(request);
            ADD_FAILURE() << "dragged; expected: " << message;
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), errorCase);
            EXPECT_EQ(error.humanMessage(), message);
        }
        EXPECT_TRUE(desktop.events->mouseEvents().empty());
        // A lock still held would make acquire throw rather than return an unheld lease. The
        // temporary lease ends with this statement.
        EXPECT_TRUE(ForegroundInputCoordinator::acquire(std::string(directory / "foreground-input.lock"), 1.0).held());
    }

    testing::TemporaryDirectory directory;
    AXElement window;
    AXElement source;
    AXElement target;
    AppStateResult observation;
};

TEST_F(ElementDragTest, dragsFromTheSourceCentreToTheTargetCentreAfterBringingTheApplicationForward) {
    DragRequestPayload request = payload();
    request.expectedTargetPid = editorPid;
    DragResult result = ClickExecutor::performDrag(request);
    EXPECT_EQ(result.strategy, "element_center_drag");
    EXPECT_EQ((std::vector{result.eventFromX, result.eventFromY, result.eventToX, result.eventToY}), (std::vector<double>{120, 110, 430, 315}));
    EXPECT_EQ(result.axElement, "source=pid=4242; role=AXButton; title=Source; target=pid=4242; role=AXButton; title=Target");
    EXPECT_EQ(result.targetSummary, result.axElement);
    auto events = desktop.events->mouseEvents();
    // Asserted rather than expected, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(events.size(), 21u);
    EXPECT_EQ(events.front().point, (Point{120, 110}));
    EXPECT_EQ(events.back().point, (Point{430, 315}));
    EXPECT_EQ(desktop.workspace->frontmostApplicationPid(), editorPid);
}

TEST_F(ElementDragTest, aRefusalSendsNothingAndGivesTheLeaseBack) {
    struct Refusal {
        const char* name;
        std::function<void(DragRequestPayload&)> change;
        Case errorCase;
        std::string message;
    };
    // Each change runs after payload() has been built, so the request still describes the desktop
    // as it was observed.
    const std::vector<Refusal> refusals{
        {"31 seconds after the observation", [this](auto&) { desktop.clock->advance(31); }, Case::staleElement,
         "AX observation expired or belongs to another helper; observe again before acting."},
        {"target relabelled", [this](auto&) { accessibility().setAttribute(target, "AXTitle", std::string("Moved")); }, Case::staleElement,
         "Element id no longer resolves in the current app state."},
        {"source frame unreadable", [this](auto&) { accessibility().removeAttribute(source, "AXSize"); }, Case::staleElement,
         "Element-derived drag requires readable source and target frames."},
        {"target centre over another process", [this](auto& request) {
             AXElement other = desktop.accessibility->addElement(desktop.accessibility->addWindow(812, {}), {{"AXRole", std::string("AXGroup")}});
             // other is copied into the lambda because the hit test runs after this change
             // function has returned. Only the target side is replaced: x = 120 still gives the
             // source, while x = 430 gives the element of pid 812.
             desktop.accessibility->setHitTest([=, this](float x, float) { return AXResult<AXElement>{AXStatus::success, x < 300 ? source : other}; });
             request.expectedTargetPid = editorPid;
         }, Case::targetIntercepted, "Click eventPoint was intercepted by pid=812, expected pid=4242. pid=812; role=AXGroup"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Runs again for every row, adding fresh cards and taking a new observation, so a
        // relabelled card or an aged observation does not carry over into the next row.
        SetUp();
        DragRequestPayload request = payload();
        refusal.change(request);
        expectRefused(request, refusal.errorCase, refusal.message);
    }
}

TEST_F(ElementDragTest, withoutAnExpectedPidAPointOverAnotherProcessIsDraggedAllTheSame) {
    AXElement other = desktop.accessibility->addElement(desktop.accessibility->addWindow(812, {}), {{"AXRole", std::string("AXGroup")}});
    // Both ends now hit pid 812, yet the drag goes through to x = 430, because the request names
    // no expected pid to compare with.
    desktop.accessibility->setHitTest([&](float, float) { return AXResult<AXElement>{AXStatus::success, other}; });
    EXPECT_EQ(ClickExecutor::performDrag(payload()).eventToX, 430);
}

}  // namespace
}  // namespace velmo
