/*
 * Drives element actions against a fake desktop, so a test can pick an element by its title and
 * check what was sent or refused. A test adds elements with addFramed(), takes a snapshot with
 * observe() and then builds payloads from that snapshot with payloadFor(). An element added after
 * the snapshot has no id until observe() runs again. hitElement is read at the moment of each hit
 * test, so a test may change it between two actions.
 */
#pragma once

// A window of the fake Editor (pid 4242) at (0, 0, 800, 600) holding the
// elements an element action needs, an observation of it, and payloads
// aimed at its elements with the whole window as the hot zone.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "actions/element_action_executor.h"
#include "fake/fake_desktop.h"
#include "foreground_executor_fixture.h"
#include "input/foreground_input_coordinator.h"
#include "observation/app_state_observation.h"
#include "observation/observation_fixture.h"
#include "protocol/service_error.h"
#include "temporary_directory.h"

namespace velmo::testing {

class ElementActionTest : public ObservationTest {
protected:
    void SetUp() override {
        ObservationTest::SetUp();
        // Gives the test a lock file of its own, so it does not compete with other users of the
        // normal one. The redirection is static and would outlast the fixture if TearDown did not
        // undo it.
        ForegroundInputCoordinator::redirectLockPathForTests(lockPath());
        window = addWindow("Doc", {{"AXPosition", Point{0, 0}}, {"AXSize", Size{800, 600}}});
        // Every point hits the element the test names, by default nothing.
        desktop.accessibility->setHitTest([this](float, float) {
            if (!hitElement) return AXResult<AXElement>{AXStatus::cannotComplete, {}};
            return AXResult<AXElement>{AXStatus::success, *hitElement};
        });
    }
    void TearDown() override { ForegroundInputCoordinator::redirectLockPathForTests(std::nullopt); }

    std::string lockPath() const { return directory / "foreground-input.lock"; }

    // The title given here is what idOf() later compares with the observed label.
    AXElement addFramed(const AXElement& parent, const std::string& role, const std::string& title, BoundaryRect frame,
                        std::vector<std::string> actions = {}, Attributes more = {}) {
        more.emplace("AXRole", role);
        more.emplace("AXTitle", title);
        more.emplace("AXPosition", Point{frame.x, frame.y});
        more.emplace("AXSize", Size{frame.width, frame.height});
        return accessibility().addElement(parent, std::move(more), std::move(actions));
    }

    // Replaces the stored observation. Payloads built earlier keep the state id of the previous
    // one.
    void observe() {
        AppStateRequestPayload payload;
        payload.appName = "Editor";
        observation = AppStateExecutor::observeAppState(payload);
    }

    // The id the observation gave the element with this title.
    std::string idOf(const std::string& title) const {
        // A lambda cannot call itself through an auto variable, hence the std::function. The
        // search goes depth first and returns the first match, so titles should be unique within a
        // test.
        std::function<std::optional<std::string>(const std::vector<AppStateElement>&)> search = [&](const auto& elements) -> std::optional<std::string> {
            for (const auto& element : elements) {
                if (element.label == title) return element.elementId;
                if (auto found = search(element.children)) return found;
            }
            return std::nullopt;
        };
        auto found = search(observation.elements);
        EXPECT_TRUE(found.has_value()) << title << " was not observed";
        return found.value_or("");
    }

    // Fills in a request that matches the snapshot; a test then alters the one field it is about.
    template <class Payload>
    Payload payloadFor(const std::string& title) const {
        Payload payload;
        payload.stateId = observation.stateId;
        payload.elementId = idOf(title);
        payload.expectedWindowSignature = observation.windowSignature;
        payload.appName = "Editor";
        payload.boundary = {0, 0, 800, 600};
        return payload;
    }

    // Nothing reached the application: no event, no action, no attribute
    // set, no activation, and the lease is free again.
    void expectNothingSent() const {
        EXPECT_TRUE(desktop.events->mouseEvents().empty());
        EXPECT_TRUE(desktop.events->keyEvents().empty());
        EXPECT_TRUE(desktop.accessibility->performedActions().empty());
        EXPECT_TRUE(desktop.accessibility->attributeSets().empty());
        EXPECT_TRUE(desktop.workspace->activations().empty());
        // Takes the lease for real, so one still held by the action makes this fail.
        EXPECT_TRUE(ForegroundInputCoordinator::acquire(lockPath(), 1.0).held());
    }

    void expectError(const std::function<void()>& call, VelmoComputerUseError::Case errorCase, const std::string& message) const {
        auto error = errorOf(call);
        // Ends just this helper, not the calling test, and keeps an empty error from being
        // dereferenced below.
        ASSERT_TRUE(error.has_value()) << "expected: " << message;
        EXPECT_EQ(error->errorCase(), errorCase) << message;
        EXPECT_EQ(error->humanMessage(), message);
    }

    TemporaryDirectory directory;
    AXElement window;
    std::optional<AXElement> hitElement;
    AppStateResult observation;
};

}  // namespace velmo::testing
