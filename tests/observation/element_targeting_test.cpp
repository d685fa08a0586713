#include "observation/element_targeting.h"

#include <algorithm>
#include <functional>
#include <map>

#include "observation/accessibility_readers.h"
#include "observation/app_state_observation.h"
#include "observation/observation_fixture.h"
#include "protocol/service_error.h"

namespace velmo {
namespace {

using Case = VelmoComputerUseError::Case;
using testing::ObservationTest;

class ElementTargetingTest : public ObservationTest {
protected:
    // The order of creation fixes the paths used below: the toolbar is /0/0, its Bold button
    // /0/0/0 and Save /0/1.
    void SetUp() override {
        ObservationTest::SetUp();
        window = addWindow("Doc");
        AXElement toolbar = accessibility().addElement(window, {{"AXRole", std::string("AXToolbar")}});
        addButton(toolbar, "Bold");
        save = addButton(window, "Save");
    }

    // Observing through the executor yields ids and a signature from one run, as a reference needs
    // them together.
    AppStateResult observe(bool includeRelatedWindows = false) {
        AppStateRequestPayload payload;
        payload.appName = "Editor";
        payload.includeRelatedWindows = includeRelatedWindows;
        return AppStateExecutor::observeAppState(payload);
    }

    ObservedElementReference referenceTo(const AppStateResult& observation, const std::string& elementId) {
        return {"Editor", std::nullopt, std::nullopt, observation.stateId, elementId, observation.windowSignature};
    }

    // Save is the second child of the window. The result refers into the observation, which must
    // outlive it.
    const std::string& saveId(const AppStateResult& observation) { return observation.elements.at(1).elementId; }

    AXElement window;
    AXElement save;
};

TEST_F(ElementTargetingTest, anObservedElementIsFoundAgainInItsWindow) {
    AppStateResult observation = observe();
    ResolvedTarget target = resolveObservedElement(referenceTo(observation, saveId(observation)));
    EXPECT_EQ(target.element, save);
    EXPECT_EQ(target.windowSignature, "Editor|org.example.editor|Doc|pid=4242");
    EXPECT_EQ(target.application.processIdentifier, editorPid);
    // An element in the application's own window names no separate surface owner.
    EXPECT_FALSE(target.surfaceOwnerPid.has_value());
    // A nested element too, through the depth-first walk.
    EXPECT_EQ(axStringAttribute(resolveObservedElement(referenceTo(observation, observation.elements.at(0).children.at(0).elementId)).element, "AXTitle"),
              "Bold");
}

TEST_F(ElementTargetingTest, closedMenusDoNotSpendTheWalkBeforeItReachesTheWindowsContent) {
    // A word processor's menu bar holds more closed-menu items than the
    // re-find's whole budget; its document comes after them.
    AXElement bar = accessibility().addElement(window, {{"AXRole", std::string("AXMenuBar")}});
    // Five menus of 300 make 1500 closed items, all ahead of the document in depth-first order.
    for (int menuIndex = 0; menuIndex < 5; ++menuIndex) {
        AXElement menu = accessibility().addElement(bar, {{"AXRole", std::string("AXMenuBarItem")}, {"AXTitle", "Menu " + std::to_string(menuIndex)}}, {"AXPress"});
        for (int item = 0; item < 300; ++item) addButton(menu, "item " + std::to_string(item));
        accessibility().setClosedMenu(menu, true);
    }
    AXElement document = accessibility().addElement(window, {{"AXRole", std::string("AXGroup")}, {"AXTitle", std::string("Document")}});
    AXElement paragraph = addButton(document, "Paragraph");
    AppStateResult observation = observe();
    const std::string& paragraphId = observation.elements.back().children.at(0).elementId;
    EXPECT_EQ(resolveObservedElement(referenceTo(observation, paragraphId)).element, paragraph);
}

struct RefusalCase {
    const char* name;
    // Runs after the observation and may alter either the desktop or the reference.
    std::function<void(ObservedElementReference&)> change;
    Case errorCase;
    std::string message;
};

// The reason depends on what changed. An expired, unknown or differently signed observation fails
// in the cache. A retitled window leaves the observation usable, but its current signature no
// longer matches the expected one. A new label changes the hash in the element id, so the walk
// finds no equal id.
TEST_F(ElementTargetingTest, aChangedDesktopOrObservationIsRefusedWithItsReason) {
    const std::string expired = "AX observation expired or belongs to another helper; observe again before acting.";
    // The lambdas capture this and not the elements, so they act on the window and Save button
    // that SetUp creates anew for each row.
    const std::vector<RefusalCase> cases{
        {"31 seconds later", [this](auto&) { desktop.clock->advance(31); }, Case::staleElement, expired},
        {"signature in another letter case", [](auto& reference) { reference.expectedWindowSignature = "editor|org.example.editor|Doc|pid=4242"; },
         Case::staleElement, expired},
        {"unknown observation", [](auto& reference) { reference.stateId = "0123456789ABCDEF0123456789ABCDEF"; }, Case::staleElement, expired},
        {"window retitled", [this](auto&) { accessibility().setAttribute(window, "AXTitle", std::string("Doc 2")); },
         Case::targetIntercepted, "Target state changed before element action."},
        {"element relabelled", [this](auto&) { accessibility().setAttribute(save, "AXTitle", std::string("Save As")); },
         Case::staleElement, "Element id no longer resolves in the current app state."},
        {"application gone", [](auto& reference) { reference.appName = "Viewer"; }, Case::invalidArgument, "app_not_found"},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Builds the window again, so that each row observes its own one and not the one the
        // previous row changed.
        SetUp();
        AppStateResult observation = observe();
        ObservedElementReference reference = referenceTo(observation, saveId(observation));
        refusal.change(reference);
        try {
            resolveObservedElement(reference);
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "resolved";
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), refusal.errorCase);
            EXPECT_EQ(error.humanMessage(), refusal.message);
        }
    }
}

// The limit is inclusive: 30 seconds still resolve, while the table above refuses 31.
TEST_F(ElementTargetingTest, anObservationThirtySecondsOldStillResolves) {
    AppStateResult observation = observe();
    desktop.clock->advance(30);
    EXPECT_EQ(resolveObservedElement(referenceTo(observation, saveId(observation))).element, save);
}

TEST_F(ElementTargetingTest, anElementOfARelatedPanelIsFoundUnderThePanelsSignature) {
    AXElement inspector = addWindow("Inspector", {{"AXSubrole", std::string("AXFloatingWindow")}});
    AXElement italic = addButton(inspector, "Italic");
    AppStateResult observation = observe(true);
    // The panel is looked up by kind, so the test does not depend on the order of the related
    // windows.
    auto panel = std::find_if(observation.relatedWindows.begin(), observation.relatedWindows.end(), [](const auto& surface) { return surface.kind == "floating_panel"; });
    // Stops the test here if no panel was found, since the iterator is dereferenced below.
    ASSERT_NE(panel, observation.relatedWindows.end());
    // A related window has its own state id and signature. The reference must take both from the
    // panel; those of the main window belong to another observation.
    ResolvedTarget target = resolveObservedElement({"Editor", std::nullopt, std::nullopt, panel->stateId, panel->elements.at(0).elementId, panel->windowSignature});
    EXPECT_EQ(target.element, italic);
    EXPECT_EQ(target.windowSignature, "Editor|org.example.editor|Inspector|pid=4242");
    EXPECT_FALSE(target.surfaceOwnerPid.has_value());
}

TEST_F(ElementTargetingTest, theWalkStopsWhenItsBudgetIsSpent) {
    AppStateResult observation = observe();
    ElementBudget budget = freshRefindBudget();
    budget.remaining = 1;  // the window's own children only
    // The id is valid, so the failure comes from the budget alone: Bold lies one level below the
    // toolbar. The truncated flag tells this apart from an element that is really gone.
    EXPECT_FALSE(findElement(window, observation.stateId, observation.elements.at(0).children.at(0).elementId, "/0", 0, budget));
    EXPECT_TRUE(budget.truncated);
    ElementBudget fresh = freshRefindBudget();
    // The root path "/0" and the depth 0 must be those of the observing walk, or the ids computed
    // here would differ.
    EXPECT_EQ(findElement(window, observation.stateId, saveId(observation), "/0", 0, fresh), save);
    EXPECT_EQ(fresh.visited, 3);  // the window, the toolbar and its button on the way
}

// A sheet whose table builds its cells as they are asked for, three columns
// of four rows (A1 to C4): every read hands out new objects for its cells.
class OnDemandTableTest : public ElementTargetingTest {
protected:
    void SetUp() override {
        ElementTargetingTest::SetUp();
        table = accessibility().addElement(window, {{"AXRole", std::string("AXTable")}, {"AXTitle", std::string("Sheet 1")}});
        for (int row = 1; row <= 4; ++row) {
            for (char column : {'A', 'B', 'C'}) {
                std::string name = std::string(1, column) + std::to_string(row);
                cells[name] = accessibility().addElement(table, {{"AXRole", std::string("AXCell")}, {"AXTitle", name}});
            }
        }
        accessibility().setBuildsChildrenOnDemand(table, 3);
    }

    std::string idOf(const AppStateResult& observation, const std::string& label) {
        const auto& listed = observation.elements.back().children;
        auto found = std::find_if(listed.begin(), listed.end(), [&](const AppStateElement& element) { return element.label == label; });
        EXPECT_NE(found, listed.end()) << label;
        return found == listed.end() ? "" : found->elementId;
    }

    AXElement table;
    std::map<std::string, AXElement> cells;
};

TEST_F(OnDemandTableTest, aCellIsFoundAgainAtItsRowAndColumnThroughItsTable) {
    AppStateResult observation = observe();
    for (const char* name : {"B3", "A1", "C4"}) {
        SCOPED_TRACE(name);
        ResolvedTarget target = resolveObservedElement(referenceTo(observation, idOf(observation, name)));
        EXPECT_EQ(accessibility().original(target.element), cells[name]);
        // The object the table handed out now, not the one the observation saw.
        EXPECT_NE(target.element, cells[name]);
    }
}

struct OnDemandRefusal {
    const char* name;
    std::function<void()> change;
    std::string observedLabel = "B3";
};

TEST_F(OnDemandTableTest, aCellThatChangedOrATableThatMovedOrChangedIsRefused) {
    auto valueLabelled = [this](const char* value) {
        accessibility().removeAttribute(cells["B3"], "AXTitle");
        accessibility().setAttribute(cells["B3"], "AXValue", std::string(value));
    };
    const std::vector<OnDemandRefusal> refusals{
        {"cell relabelled", [this] { accessibility().setAttribute(cells["B3"], "AXTitle", std::string("B3 total")); }},
        {"cell of another role", [this] { accessibility().setAttribute(cells["B3"], "AXRole", std::string("AXButton")); }},
        {"another cell at its place", [this] { accessibility().moveElement(cells["B3"], 0); }},
        {"its value, which labels it, changed", [&] { valueLabelled("13"); }, "12"},
        {"table replaced", [this] { accessibility().replaceElement(table); }},
        {"table moved", [this] { accessibility().moveElement(table, 0); }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        SetUp();
        if (refusal.observedLabel == "12") valueLabelled("12");
        AppStateResult observation = observe();
        std::string id = idOf(observation, refusal.observedLabel);
        refusal.change();
        try {
            resolveObservedElement(referenceTo(observation, id));
            ADD_FAILURE() << "resolved";
        } catch (const VelmoComputerUseError& error) {
            EXPECT_EQ(error.errorCase(), Case::staleElement);
            EXPECT_EQ(error.humanMessage(), "Element id no longer resolves in the current app state.");
        }
    }
}

}  // namespace
}  // namespace velmo
