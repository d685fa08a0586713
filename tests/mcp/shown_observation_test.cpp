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
         "e1 Button \"Save\" @10,10 50x20 (press)\n"},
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

TEST(ShownObservationTest, aWindowAskedForByTitleThatWasNotFoundIsSaidWithTheOneObservedInstead) {
    JSONValue observed = observationOf(JSONValue::array());
    EXPECT_EQ(windowTitleNote("doc", observed), "");
    EXPECT_EQ(windowTitleNote("Report", observed), "no window titled \"Report\" was found; observed \"Doc\" instead\n");
}

}  // namespace
}  // namespace velmo::mcp
