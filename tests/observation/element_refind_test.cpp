#include <functional>

#include "observation/app_state_observation.h"
#include "observation/element_targeting.h"
#include "observation/observation_fixture.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

using testing::ObservationTest;

// A form of many buttons whose last one is the target: a search reads every
// button before it, a re-find by address only the form's and the window's
// children and the target itself.
class ElementRefindTest : public ObservationTest {
protected:
    static constexpr int buttonsBefore = 200;

    void SetUp() override {
        ObservationTest::SetUp();
        window = addWindow("Doc");
        form = accessibility().addElement(window, {{"AXRole", std::string("AXGroup")}, {"AXTitle", std::string("Form")}});
        for (int index = 0; index < buttonsBefore; ++index) addButton(form, "b" + std::to_string(index));
        target = addButton(form, "Target");
    }

    AppStateResult observe() {
        AppStateRequestPayload payload;
        payload.appName = "Editor";
        return AppStateExecutor::observeAppState(payload);
    }

    ObservedElementReference referenceToTarget(const AppStateResult& observation) {
        const std::string& id = observation.elements.at(0).children.back().elementId;
        return {"Editor", std::nullopt, std::nullopt, observation.stateId, id, observation.windowSignature};
    }

    AXElement window;
    AXElement form;
    AXElement target;
};

struct RefindCase {
    const char* name;
    std::function<void()> change;
    bool found;
    // Whether the re-find read the buttons before the target, as the search does.
    bool searched;
};

TEST_F(ElementRefindTest, anElementIsTakenAtItsAddressOnlyWhileItAndItsAncestorsAreThere) {
    const std::vector<RefindCase> cases{
        {"still at its address", [] {}, true, false},
        // Its id names its old place, so the search cannot take it either.
        {"moved within its parent", [this] { accessibility().moveElement(target, 0); }, false, true},
        // The new form holds the same target at the same place: the search finds it.
        {"ancestor replaced", [this] { form = accessibility().replaceElement(form); }, true, true},
        {"gone", [this] { accessibility().removeElement(target); }, false, true},
    };
    for (const auto& refind : cases) {
        SCOPED_TRACE(refind.name);
        SetUp();
        AppStateResult observation = observe();
        refind.change();
        std::size_t readsBefore = accessibility().attributeReads();
        try {
            ResolvedTarget resolved = resolveObservedElement(referenceToTarget(observation));
            EXPECT_TRUE(refind.found) << "resolved";
            EXPECT_EQ(resolved.element, target);
        } catch (const VelmoComputerUseError& error) {
            EXPECT_FALSE(refind.found) << error.humanMessage();
            EXPECT_EQ(error.errorCase(), VelmoComputerUseError::Case::staleElement);
            EXPECT_EQ(error.humanMessage(), "Element id no longer resolves in the current app state.");
        }
        std::size_t reads = accessibility().attributeReads() - readsBefore;
        EXPECT_EQ(reads > static_cast<std::size_t>(buttonsBefore), refind.searched) << reads << " reads";
    }
}

TEST_F(ElementRefindTest, anElementOfTheObservedWindowIsFoundWithoutListingTheRelatedSurfaces) {
    addWindow("Inspector", {{"AXSubrole", std::string("AXFloatingWindow")}});
    AppStateResult observation = observe();
    std::size_t windowListsBefore = accessibility().attributeReads("AXWindows");
    EXPECT_EQ(resolveObservedElement(referenceToTarget(observation)).element, target);
    // Only the application's own list, to find the observed window in it.
    EXPECT_EQ(accessibility().attributeReads("AXWindows") - windowListsBefore, 1u);
}

TEST_F(ElementRefindTest, anElementOfARelatedPanelIsFoundAtItsAddress) {
    AXElement inspector = addWindow("Inspector", {{"AXSubrole", std::string("AXFloatingWindow")}});
    AXElement tools = accessibility().addElement(inspector, {{"AXRole", std::string("AXGroup")}, {"AXTitle", std::string("Tools")}});
    // Within the panel's own budget of 180 elements.
    constexpr int toolsBefore = 150;
    for (int index = 0; index < toolsBefore; ++index) addButton(tools, "t" + std::to_string(index));
    AXElement italic = addButton(tools, "Italic");
    AppStateRequestPayload payload;
    payload.appName = "Editor";
    payload.includeRelatedWindows = true;
    AppStateResult observation = AppStateExecutor::observeAppState(payload);
    ASSERT_EQ(observation.relatedWindows.size(), 1u);
    const AppStateRelatedWindow& panel = observation.relatedWindows[0];
    ObservedElementReference reference{"Editor", std::nullopt, std::nullopt, panel.stateId, panel.elements.at(0).children.back().elementId,
                                       panel.windowSignature};
    std::size_t readsBefore = accessibility().attributeReads();
    EXPECT_EQ(resolveObservedElement(reference).element, italic);
    EXPECT_LT(accessibility().attributeReads() - readsBefore, static_cast<std::size_t>(toolsBefore));
}

TEST_F(ElementRefindTest, aClosedMenuOnTheWayIsNotEnteredByTheAddress) {
    AppStateResult observation = observe();
    accessibility().setClosedMenu(form, true);
    EXPECT_THROW(resolveObservedElement(referenceToTarget(observation)), VelmoComputerUseError);
}

}  // namespace
}  // namespace velmo
