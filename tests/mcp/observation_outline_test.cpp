// The outline a model reads and the references it acts with.

#include <gtest/gtest.h>

#include "mcp/element_references.h"
#include "mcp/observation_outline.h"

namespace velmo::mcp {
namespace {

TEST(ObservationOutlineTest, anElementLineShowsWhatAModelNeedsAndLeavesOutWhatIsUnknown) {
    struct LineCase {
        JSONValue element;
        std::string line;
    };
    const std::vector<LineCase> cases{
        {{{"ref", "e1"}, {"role", "AXButton"}, {"label", "Save"}, {"frame", {{"x", 845}, {"y", 25}, {"width", 66}, {"height", 46}}}, {"actions", {"press"}}},
         R"(e1 Button "Save" @845,25 66x46)"},
        // actions the role means are left to the tool's description; the others are named
        {{{"ref", "e9"}, {"role", "AXButton"}, {"actions", {"press", "showmenu"}}}, "e9 Button (showmenu)"},
        {{{"ref", "e10"}, {"role", "AXScrollArea"}, {"actions", {"scrollup", "scrolldown", "scrollleft", "scrollright"}}}, "e10 ScrollArea"},
        {{{"ref", "e11"}, {"role", "AXGroup"}, {"actions", {"scrollup", "press"}}}, "e11 Group (scrollup, press)"},
        // a check box's value is its state
        {{{"ref", "e12"}, {"role", "AXCheckBox"}, {"label", "Bold"}, {"valueSummary", "0"}}, R"(e12 CheckBox "Bold")"},
        {{{"ref", "e13"}, {"role", "AXCheckBox"}, {"label", "Italic"}, {"valueSummary", "1"}}, R"(e13 CheckBox "Italic" checked)"},
        {{{"ref", "e14"}, {"role", "AXSlider"}, {"label", "Volume"}, {"valueSummary", "1"}}, R"(e14 Slider "Volume" = "1")"},
        {{{"ref", "e2"}, {"role", "AXGroup"}, {"actions", JSONValue::array()}}, "e2 Group"},
        // a value equal to the label is said once
        {{{"ref", "e3"}, {"role", "AXStaticText"}, {"label", "Tab Group 1"}, {"valueSummary", "Tab Group 1"}}, R"(e3 StaticText "Tab Group 1")"},
        {{{"ref", "e4"}, {"role", "AXTextField"}, {"label", "Search"}, {"valueSummary", "text_length:4"}, {"focused", true}, {"actions", {"confirm", "press"}}},
         R"(e4 TextField "Search" = "text_length:4" focused (confirm, press))"},
        // toolkits report hidden elements at -1 and empty ones at zero size
        {{{"ref", "e5"}, {"role", "AXRadioButton"}, {"frame", {{"x", -1}, {"y", -1}, {"width", -1}, {"height", -1}}}, {"selected", true}}, "e5 RadioButton selected"},
        {{{"ref", "e6"}, {"role", "AXMenuItem"}, {"label", "No items"}, {"enabled", false}, {"frame", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 9}}}}, R"(e6 MenuItem "No items" disabled)"},
        {{{"ref", "e7"}, {"role", "AXWindow"}, {"subrole", "AXStandardWindow"}, {"frame", {{"x", 10.4}, {"y", 20.6}, {"width", 99.5}, {"height", 50}}}},
         "e7 Window:StandardWindow @10,21 100x50"},
        // quotes and line breaks stay on the element's line
        {{{"ref", "e8"}, {"role", "AXStaticText"}, {"label", "say \"hi\"\nthere"}}, R"(e8 StaticText "say \"hi\"\nthere")"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(elementLine(testCase.element), testCase.line) << testCase.element.dump();
}

// In UTF-8 each é takes two bytes, so after 119 single-byte letters a cut at 120 bytes would split
// the first é. The whole character is dropped instead and the ellipsis follows the last letter a.
TEST(ObservationOutlineTest, aLongLabelIsCutAtACharacterNotInsideOne) {
    std::string label(119, 'a');
    label += "éééé";
    std::string line = elementLine({{"ref", "e1"}, {"role", "AXStaticText"}, {"label", label}});
    EXPECT_EQ(line, "e1 StaticText \"" + std::string(119, 'a') + "…\"");
}

// One observation with the shapes the outline must handle: a nested element, a sibling after it, a
// related window with its own state id and signature, and a truncated list.
JSONValue observation() {
    JSONValue frame = {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}};
    return {{"stateId", "S1"},
            {"windowSignature", "edit|org.edit|Doc|pid=42"},
            {"app", {{"appName", "edit"}, {"bundleId", "org.edit"}, {"pid", 42}}},
            {"window", {{"title", "Doc"}, {"frame", frame}}},
            {"elements",
             {{{"elementId", "id-a"}, {"role", "AXGroup"}, {"children", {{{"elementId", "id-b"}, {"role", "AXButton"}, {"label", "OK"}, {"children", JSONValue::array()}}}}},
              {{"elementId", "id-c"}, {"role", "AXTextField"}, {"children", JSONValue::array()}}}},
            {"relatedWindows",
             {{{"stateId", "S2"}, {"windowSignature", "menu-sig"}, {"kind", "menu"}, {"title", "context menu 1"}, {"ownerPid", 42},
               {"frame", {{"x", 150}, {"y", 90}, {"width", 80}, {"height", 60}}},
               {"elements", {{{"elementId", "id-d"}, {"role", "AXMenuItem"}, {"label", "Copy"}, {"children", JSONValue::array()}}}}}}},
            {"redaction", {{"truncated", true}, {"elementBudget", 600}}}};
}

TEST(ObservationOutlineTest, theOutlineIndentsByDepthAndListsRelatedWindowsBelowTheirHeader) {
    ElementReferences references;
    JSONValue observed = observation();
    // Writes the references into the observation itself. It must run before outlineText(), which
    // prints them from there.
    assignReferences(observed, references);
    // Numbers are given depth first: the group, its button, then the text field, and last the
    // related window's elements. Those start one level in, below their header, and the final line
    // takes its 600 from the element budget.
    EXPECT_EQ(outlineText(observed),
              "edit (org.edit, pid 42) window \"Doc\" @100,50 400x300\n"
              "e1 Group\n"
              "  e2 Button \"OK\"\n"
              "e3 TextField\n"
              "related menu window \"context menu 1\" @150,90 80x60\n"
              "  e4 MenuItem \"Copy\"\n"
              "(truncated at 600 elements; observe a smaller window or act on what is shown)\n");
}

// Looks up one nested element and one in a related window, because the two must lead to different
// observations.
TEST(ObservationOutlineTest, eachReferenceLeadsBackToItsElementItsObservationAndItsWindowsFrame) {
    ElementReferences references;
    JSONValue observed = observation();
    assignReferences(observed, references);
    EXPECT_EQ(observed["elements"][0]["children"][0]["ref"], "e2");

    auto button = references.find("e2");
    // Stops the test here, since the checks below read through the result.
    ASSERT_TRUE(button);
    EXPECT_EQ(button->stateId, "S1");
    EXPECT_EQ(button->elementId, "id-b");
    EXPECT_EQ(button->windowSignature, "edit|org.edit|Doc|pid=42");
    // The frame is that of the window holding the button; the button itself was observed without
    // one.
    EXPECT_EQ(button->windowFrame, (BoundaryRect{100, 50, 400, 300}));
    EXPECT_EQ(button->pid, 42);

    auto menuItem = references.find("e4");
    ASSERT_TRUE(menuItem);
    // The menu has its own state, signature and frame. With those of the main window, an action on
    // the item would name the wrong observation and the wrong boundary.
    EXPECT_EQ(menuItem->stateId, "S2");
    EXPECT_EQ(menuItem->windowSignature, "menu-sig");
    EXPECT_EQ(menuItem->windowFrame, (BoundaryRect{150, 90, 80, 60}));
}

TEST(ElementReferencesTest, referencesKeepCountingAndOnlyTheLastObservationsStayKnown) {
    ElementReferences references;
    // One observation more than are kept, so exactly the first must be forgotten.
    for (std::size_t observationIndex = 0; observationIndex < ElementReferences::keptObservations + 1; ++observationIndex) {
        // Opens a new group. References added after it belong together and are forgotten together,
        // while the numbering runs on.
        references.beginObservation();
        // The three references share one window record, so its state id is stored once for the
        // group.
        auto window = std::make_shared<ObservedWindow>(ObservedWindow{"S" + std::to_string(observationIndex), "sig", {}, std::nullopt});
        for (int element = 0; element < 3; ++element) references.add(window, "id");
    }
    // 9 observations of 3: e1..e3 belonged to the first, which is forgotten.
    EXPECT_FALSE(references.find("e3"));
    // Observation i holds e(3i+1) to e(3i+3): e4 is the first of S1 and e27 the last of S8. e28
    // was not handed out. These numbers have to change if keptObservations does.
    ASSERT_TRUE(references.find("e4"));
    EXPECT_EQ(references.find("e4")->stateId, "S1");
    EXPECT_EQ(references.find("e27")->stateId, "S8");
    EXPECT_FALSE(references.find("e28"));
}

TEST(ElementReferencesTest, onlyWellFormedNamesAreLookedUp) {
    ElementReferences references;
    references.beginObservation();
    auto window = std::make_shared<ObservedWindow>(ObservedWindow{"S", "sig", {}, std::nullopt});
    // Twelve references, so that e1 and e12 exist and a careless parser would find something for
    // names such as e01, e+1 or e1a.
    for (int element = 0; element < 12; ++element) references.add(window, "id" + std::to_string(element + 1));
    // The long number is larger than 64 bits can hold, so it must be refused and not wrap round to
    // some existing reference.
    for (const char* name : {"e", "e0", "e01", "E1", "x1", "e1a", "e 1", "e-1", "e+1", "e99999999999999999999999", ""}) {
        EXPECT_FALSE(references.find(name)) << name;
    }
    // Shows that the strict check still accepts a name of two digits.
    EXPECT_EQ(references.find("e12")->elementId, "id12");
}

}  // namespace
}  // namespace velmo::mcp
