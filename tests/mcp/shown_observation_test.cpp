// What a model is given of an observation: what shows, without wrappers
// that add nothing, and the same in the structured content as in the text.

#include <gtest/gtest.h>

#include "mcp/element_references.h"
#include "mcp/observation_outline.h"
#include "mcp/shown_observation.h"

namespace velmo::mcp {
namespace {

JSONValue frame(int x, int y, int width, int height) { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

JSONValue element(const char* id, const char* role, JSONValue fields = JSONValue::object(), JSONValue children = JSONValue::array()) {
    JSONValue made = {{"elementId", id}, {"role", role}, {"children", std::move(children)}, {"enabled", true}, {"focused", false}, {"selected", false},
                      {"actions", JSONValue::array()}};
    for (auto& [name, value] : fields.items()) made[name] = value;
    return made;
}

JSONValue observationOf(JSONValue elements) {
    return {{"stateId", "S1"},
            {"windowSignature", "sig"},
            {"app", {{"appName", "edit"}, {"pid", 42}}},
            {"window", {{"title", "Doc"}, {"frame", frame(0, 0, 400, 300)}}},
            {"elements", std::move(elements)},
            {"relatedWindows", JSONValue::array()}};
}

// Empty cells of a sheet, 80x17 each, named by column letter and row number.
JSONValue cellRows(const std::vector<std::vector<std::string>>& rows) {
    JSONValue cells = JSONValue::array();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (const auto& column : rows[row]) {
            std::string name = column + std::to_string(row + 1);
            cells.push_back(element(name.c_str(), "AXCell", {{"label", name}, {"frame", frame(80 * (column[0] - 'A'), 17 * static_cast<int>(row), 80, 17)}, {"actions", {"press"}}}));
        }
    }
    return cells;
}

std::string outlineOf(const JSONValue& elements) {
    ElementReferences references;
    JSONValue shown = shownObservation(observationOf(elements));
    assignReferences(shown, references);
    std::string text = outlineText(shown);
    return text.substr(text.find('\n') + 1);
}

TEST(ShownObservationTest, whatShowsIsListedAndWrappersAndHiddenCopiesAreNot) {
    struct ShownCase {
        const char* description;
        JSONValue elements;
        std::string outline;
    };
    const std::vector<ShownCase> cases{
        {"a hidden subtree, with labels and actions, is left out",
         {element("a", "AXButton", {{"label", "Save"}, {"frame", frame(10, 10, 50, 20)}, {"actions", {"press"}}}),
          element("b", "AXGroup", {}, {element("c", "AXList", {}, {element("d", "AXRow", {{"label", "English"}})})}),
          element("e", "AXButton", {{"label", "Hidden copy"}, {"actions", {"press"}}})},
         "e1 Button \"Save\" @10,10 50x20\n"},
        {"a wrapper stands for its children, at its depth",
         {element("a", "AXGroup", {{"frame", frame(0, 0, 400, 300)}},
                  {element("b", "AXSplitGroup", {{"frame", frame(0, 0, 400, 300)}},
                           {element("c", "AXButton", {{"label", "OK"}, {"frame", frame(1, 2, 3, 4)}})})})},
         "e1 Button \"OK\" @1,2 3x4\n"},
        {"a labelled group stays, and holds its children",
         {element("a", "AXGroup", {{"label", "Tools"}, {"frame", frame(0, 0, 100, 50)}},
                  {element("b", "AXButton", {{"label", "Cut"}, {"frame", frame(1, 1, 10, 10)}})})},
         "e1 Group \"Tools\" @0,0 100x50\n  e2 Button \"Cut\" @1,1 10x10\n"},
        {"a text or image that says nothing, and an empty wrapper, are left out",
         {element("a", "AXStaticText", {{"frame", frame(0, 0, 10, 10)}}), element("b", "AXImage", {{"frame", frame(0, 0, 10, 10)}}),
          element("c", "AXGroup", {{"frame", frame(0, 0, 10, 10)}}), element("d", "AXStaticText", {{"label", "Ready"}, {"frame", frame(0, 0, 10, 10)}})},
         "e1 StaticText \"Ready\" @0,0 10x10\n"},
        {"a hidden ancestor of something that shows stays, as the path to it",
         {element("a", "AXTabGroup", {}, {element("b", "AXRadioButton", {{"label", "Page"}, {"selected", true}},
                                                   {element("c", "AXTextArea", {{"frame", frame(5, 5, 90, 90)}, {"focused", true}})})})},
         "e1 TabGroup\n  e2 RadioButton \"Page\" selected\n    e3 TextArea @5,5 90x90 focused\n"},
        {"where nothing has a frame, nothing is taken for hidden; wrappers still fold",
         {element("a", "AXGroup", {}, {element("b", "AXButton", {{"label", "OK"}})}), element("c", "AXStaticText"),
          element("d", "AXCheckBox", {{"label", "Wrap"}})},
         "e1 Button \"OK\"\ne2 CheckBox \"Wrap\"\n"},
        {"a toolbar's separator (a disabled splitter) is left out; a splitter in use stays",
         {element("a", "AXSplitter", {{"frame", frame(0, 0, 8, 35)}, {"enabled", false}, {"actions", {"press"}}}),
          element("b", "AXSplitter", {{"frame", frame(0, 0, 8, 35)}, {"actions", {"press"}}})},
         "e1 Splitter @0,0 8x35 (press)\n"},
        {"a wrapper offering only its parent's actions folds; actions named with nothing are dropped",
         {element("a", "AXScrollArea", {{"frame", frame(0, 0, 400, 300)}, {"actions", {"scrollup", "scrolldown"}}},
                  {element("b", "AXGroup", {{"frame", frame(0, 0, 40, 18)}, {"actions", {"scrollup", "scrolldown"}}}),
                   element("c", "AXGroup", {{"frame", frame(0, 20, 400, 280)}, {"actions", {"scrollup", "scrolldown"}}},
                           {element("d", "AXMenuItem", {{"label", "File"}, {"frame", frame(0, 20, 35, 19)}, {"actions", {"", "press"}}})})})},
         "e1 ScrollArea @0,0 400x300\n  e2 MenuItem \"File\" @0,20 35x19\n"},
        {"a menu bar without a frame is hidden with its items, whatever frames they give",
         {element("a", "AXMenuBar", {{"frame", frame(0, 19, 400, 25)}}, {element("b", "AXMenuBarItem", {{"label", "File"}, {"frame", frame(0, 19, 39, 25)}})}),
          element("c", "AXMenuBar", {}, {element("d", "AXMenuBarItem", {{"label", "File"}, {"frame", frame(0, 44, 35, 19)}})})},
         "e1 MenuBar @0,19 400x25\n  e2 MenuBarItem \"File\" @0,19 39x25\n"},
        {"empty cells in a row become one line; a cell with a value or a state, a new row and a short run stay lines of their own",
         {element("t", "AXTable", {{"label", "Sheet1"}, {"frame", frame(0, 0, 400, 40)}},
                  {element("a1", "AXCell", {{"label", "A1"}, {"valueSummary", "42"}, {"frame", frame(0, 0, 80, 17)}, {"actions", {"press"}}}),
                   element("b1", "AXCell", {{"label", "B1"}, {"frame", frame(80, 0, 80, 17)}, {"actions", {"press"}}}),
                   element("c1", "AXCell", {{"label", "C1"}, {"frame", frame(160, 0, 80, 17)}, {"actions", {"press"}}}),
                   element("d1", "AXCell", {{"label", "D1"}, {"frame", frame(240, 0, 80, 17)}, {"actions", {"press"}}}),
                   element("a2", "AXCell", {{"label", "A2"}, {"frame", frame(0, 17, 80, 17)}, {"actions", {"press"}}}),
                   element("b2", "AXCell", {{"label", "B2"}, {"frame", frame(80, 17, 80, 17)}, {"actions", {"press"}}, {"selected", true}}),
                   element("c2", "AXCell", {{"label", "C2"}, {"frame", frame(160, 17, 80, 17)}, {"actions", {"press"}}}),
                   element("d2", "AXCell", {{"label", "D2"}, {"frame", frame(240, 17, 80, 17)}, {"actions", {"press"}}})})},
         "e1 Table \"Sheet1\" @0,0 400x40\n"
         "  e2 Cell \"A1\" = \"42\" @0,0 80x17\n"
         "  e3..e5 3 empty Cell \"B1\"..\"D1\" @80,0 240x17\n"
         "  e6 Cell \"A2\" @0,17 80x17\n"
         "  e7 Cell \"B2\" @80,17 80x17 selected\n"
         "  e8 Cell \"C2\" @160,17 80x17\n"
         "  e9 Cell \"D2\" @240,17 80x17\n"},
        {"rows of empty cells alike in their columns become one block, row by row; a row of other columns starts another",
         cellRows({{"A", "B", "C"}, {"A", "B", "C"}, {"A", "B", "C"}, {"B", "C", "D"}}),
         "e1..e9 3 rows of 3 empty Cell \"A1\"..\"C3\" @0,0 240x51\n"
         "e10..e12 3 empty Cell \"B4\"..\"D4\" @80,51 240x17\n"},
        {"a group named by the window's title alone stands for its children; one that offers more stays",
         {element("a", "AXGroup", {{"label", "Doc"}, {"frame", frame(0, 0, 400, 300)}}, {element("b", "AXButton", {{"label", "OK"}, {"frame", frame(1, 2, 3, 4)}})}),
          element("c", "AXGroup", {{"label", "Doc"}, {"frame", frame(0, 0, 400, 300)}, {"focused", true}})},
         "e1 Button \"OK\" @1,2 3x4\ne2 Group \"Doc\" @0,0 400x300 focused\n"},
        {"cells named by what they hold (a file list's) are never folded",
         {element("a", "AXCell", {{"label", "alpha.txt"}, {"frame", frame(0, 0, 80, 17)}}), element("b", "AXCell", {{"label", "beta.txt"}, {"frame", frame(80, 0, 80, 17)}}),
          element("c", "AXCell", {{"label", "gamma.txt"}, {"frame", frame(160, 0, 80, 17)}})},
         "e1 Cell \"alpha.txt\" @0,0 80x17\ne2 Cell \"beta.txt\" @80,0 80x17\ne3 Cell \"gamma.txt\" @160,0 80x17\n"},
    };
    for (const auto& test : cases) EXPECT_EQ(outlineOf(test.elements), test.outline) << test.description;
}

TEST(ShownObservationTest, theStructuredContentHoldsWhatTheOutlineSaysAndNoIds) {
    ElementReferences references;
    JSONValue shown = shownObservation(observationOf({element("a", "AXGroup", {{"frame", frame(0, 0, 9, 9)}},
                                                              {element("b", "AXButton", {{"label", "OK"}, {"frame", frame(1, 2, 3, 4)}, {"actions", {"press"}}})})}));
    assignReferences(shown, references);
    JSONValue structured = withoutElementIds(shown);
    EXPECT_EQ(structured["elements"], (JSONValue{{{"ref", "e1"}, {"role", "AXButton"}, {"label", "OK"}, {"frame", frame(1, 2, 3, 4)}, {"actions", {"press"}}}}));
    ASSERT_TRUE(references.find("e1"));
    EXPECT_EQ(references.find("e1")->elementId, "b");
    EXPECT_EQ(structured["window"]["title"], "Doc");
}

TEST(ShownObservationTest, eachCellOfAFoldedRunKeepsItsReferenceInOrder) {
    JSONValue cells = JSONValue::array();
    for (const char* name : {"B1", "C1", "D1", "E1"}) {
        cells.push_back(element(name, "AXCell", {{"label", name}, {"frame", frame(80 * (name[0] - 'A'), 0, 80, 17)}, {"actions", {"press"}}}));
    }
    ElementReferences references;
    JSONValue shown = shownObservation(observationOf(cells));
    assignReferences(shown, references);
    ASSERT_EQ(shown["elements"].size(), 1u);
    EXPECT_EQ(shown["elements"][0]["ref"], "e1");
    EXPECT_EQ(shown["elements"][0]["lastRef"], "e4");
    EXPECT_EQ(references.find("e3")->elementId, "D1");
    EXPECT_EQ(references.find("e4")->elementId, "E1");
    EXPECT_FALSE(withoutElementIds(shown)["elements"][0].contains("elementIds"));

    ElementReferences blockReferences;
    JSONValue block = shownObservation(observationOf(cellRows({{"A", "B", "C"}, {"A", "B", "C"}})));
    assignReferences(block, blockReferences);
    ASSERT_EQ(block["elements"].size(), 1u);
    EXPECT_EQ(blockReferences.find("e4")->elementId, "A2");
    EXPECT_EQ(blockReferences.find("e6")->elementId, "C2");
}

TEST(ShownObservationTest, controlsSideBySideBecomeOneRowThatKeepsEachReferenceInOrder) {
    auto button = [](const char* id, const char* role, int x, JSONValue fields = JSONValue::object()) {
        fields["label"] = id;
        if (!fields.contains("frame")) fields["frame"] = frame(x, 20, 30, 35);
        if (!fields.contains("actions")) fields["actions"] = {"press"};
        return element(id, role, std::move(fields));
    };
    JSONValue toolbar = element("bar", "AXToolbar", {{"label", "Standard"}, {"frame", frame(0, 18, 400, 39)}},
                                {button("New", "AXButton", 4), button("Open", "AXButton", 34), button("Bold", "AXCheckBox", 64, {{"valueSummary", "1"}}),
                                 button("Italic", "AXCheckBox", 94, {{"valueSummary", "0"}}), button("Undo", "AXButton", 124, {{"enabled", false}}),
                                 // Below the row, and one with an action of its own: each keeps its line.
                                 button("Wrap", "AXButton", 4, {{"frame", frame(4, 60, 30, 35)}}),
                                 button("Menu", "AXButton", 34, {{"frame", frame(34, 60, 30, 35)}, {"actions", {"press", "showmenu"}}})});
    EXPECT_EQ(outlineOf(JSONValue::array({toolbar})),
              "e1 Toolbar \"Standard\" @0,18 400x39\n"
              "  e2..e6 row @4,20 150x35: Button \"New\" @4, \"Open\" @34, CheckBox \"Bold\" checked @64, \"Italic\" @94, Button \"Undo\" @124 disabled\n"
              "  e7 Button \"Wrap\" @4,60 30x35\n"
              "  e8 Button \"Menu\" @34,60 30x35 (showmenu)\n");
    ElementReferences references;
    JSONValue shown = shownObservation(observationOf(JSONValue::array({toolbar})));
    assignReferences(shown, references);
    for (const auto& [name, id] : {std::pair{"e2", "New"}, {"e4", "Bold"}, {"e6", "Undo"}, {"e7", "Wrap"}}) EXPECT_EQ(references.find(name)->elementId, id);
    JSONValue row = withoutElementIds(shown)["elements"][0]["children"][0];
    EXPECT_FALSE(row.contains("elementIds"));
    EXPECT_EQ(row["controls"][2], (JSONValue{{"x", 64}, {"role", "AXCheckBox"}, {"label", "Bold"}, {"valueSummary", "1"}}));
    // Three side by side stay lines of their own.
    EXPECT_EQ(outlineOf({button("A", "AXButton", 0), button("B", "AXButton", 30), button("C", "AXButton", 60)}),
              "e1 Button \"A\" @0,20 30x35\ne2 Button \"B\" @30,20 30x35\ne3 Button \"C\" @60,20 30x35\n");
}

TEST(ShownObservationTest, theApplicationsOtherWindowsAreNamedBeforeAnyElementAndItsMenusAreNot) {
    JSONValue observed = observationOf({element("a", "AXButton", {{"label", "OK"}, {"frame", frame(1, 1, 9, 9)}})});
    observed["relatedWindows"] = {{{"kind", "dialog"}, {"title", "New Folder"}, {"elements", JSONValue::array()}},
                                  {{"kind", "menu"}, {"title", "context menu 1"}, {"elements", JSONValue::array()}},
                                  {{"kind", "window"}, {"title", "Untitled 2 - gedit"}, {"elements", JSONValue::array()}}};
    ElementReferences references;
    JSONValue shown = shownObservation(observed);
    assignReferences(shown, references);
    std::string outline = outlineText(shown);
    std::string second = outline.substr(outline.find('\n') + 1);
    EXPECT_EQ(second.substr(0, second.find('\n')), "other windows: dialog \"New Folder\", window \"Untitled 2 - gedit\"") << outline;
    EXPECT_EQ(outlineText(shownObservation(observationOf(JSONValue::array()))).find("other windows"), std::string::npos);
}

TEST(ShownObservationTest, aWindowAskedForByTitleThatWasNotFoundIsSaidWithTheOneObservedInstead) {
    JSONValue observed = observationOf(JSONValue::array());
    EXPECT_EQ(windowTitleNote("doc", observed), "");
    EXPECT_EQ(windowTitleNote("Report", observed), "no window titled \"Report\" was found; observed \"Doc\" instead\n");
}

}  // namespace
}  // namespace velmo::mcp
