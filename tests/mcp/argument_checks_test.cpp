// Arguments are checked against each tool's schema, and the zone option and
// hot zones are read and narrowed.

#include <gtest/gtest.h>

#include "mcp/argument_schema.h"
#include "mcp/hot_zone.h"
#include "mcp/tool_definitions.h"

namespace velmo::mcp {
namespace {

// Checks two gates that tool calls pass: arguments are compared with the tool's own JSON schema,
// giving either nothing or one sentence naming the first fault, and a zone given as text is parsed
// into a rectangle that then cuts down a window's area. The schema cases use the real catalog, so
// changing a limit or a property there can change the outcome here. A further test walks through
// all tool definitions and checks what their listings promise to a client.
TEST(ArgumentSchemaTest, everyWayOfBreakingACatalogSchemaIsNamed) {
    struct SchemaCase {
        std::string tool;
        JSONValue arguments;
        std::optional<std::string> violation;
    };
    // Cases sit on both sides of the limits: 4096 characters pass and 4097 do not, "e12" is long
    // enough and "e" is not. A number counts as an integer by its value, so a clickCount of 2.0
    // passes and 1.5 fails. Scale has an exclusive bound, so 0 itself is refused. Faults inside an
    // array are named by index, as in "arguments.languages[1]".
    const std::vector<SchemaCase> cases{
        {"click", {{"ref", "e12"}}, std::nullopt},
        {"click", {{"ref", "e12"}, {"foreground", true}}, std::nullopt},
        {"click", JSONValue::object(), "arguments lacks the required property \"ref\""},
        {"click", {{"ref", "e"}}, "arguments.ref is shorter than 2 characters"},
        {"click", {{"ref", "e1"}, {"force", true}}, "arguments has the unknown property \"force\""},
        {"click", {{"ref", "e1"}, {"foreground", "yes"}}, "arguments.foreground must be of type boolean"},
        {"click_at", {{"x", 1.5}, {"y", 2}}, std::nullopt},
        {"click_at", {{"x", "1"}, {"y", 2}}, "arguments.x must be of type number"},
        {"click_at", {{"x", 1}, {"y", 2}, {"clickCount", 3}}, "arguments.clickCount is above 2"},
        {"click_at", {{"x", 1}, {"y", 2}, {"clickCount", 1.5}}, "arguments.clickCount must be of type integer"},
        {"click_at", {{"x", 1}, {"y", 2}, {"clickCount", 2.0}}, std::nullopt},
        {"click_at", {{"x", 1}, {"y", 2}, {"button", "middle"}}, "arguments.button must be one of [\"left\",\"right\"]"},
        {"scroll", {{"ref", "e1"}, {"direction", "down"}, {"pages", 0.05}}, "arguments.pages is below 0.1"},
        {"screenshot", {{"scale", 0}}, "arguments.scale must be above 0"},
        {"type_text", {{"text", ""}}, "arguments.text is shorter than 1 characters"},
        {"type_text", {{"text", std::string(4096, 'a')}}, std::nullopt},
        {"type_text", {{"text", std::string(4097, 'a')}}, "arguments.text is longer than 4096 characters"},
        // characters, not bytes
        {"type_text", {{"text", [] { std::string text; for (int index = 0; index < 4096; ++index) text += "é"; return text; }()}}, std::nullopt},
        {"read_text", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"languages", {"en-US", 3}}}, "arguments.languages[1] must be of type string"},
        {"desktop_context", {{"anything", 1}}, "arguments has the unknown property \"anything\""},
    };
    for (const auto& testCase : cases) {
        // An accepted case expects nullopt, so a violation reported for valid arguments fails just
        // as a wrong message does.
        EXPECT_EQ(schemaViolation(inputSchemaOf(testCase.tool), testCase.arguments), testCase.violation) << testCase.tool << " " << testCase.arguments.dump();
    }
}

// The service's own limits (docs/protocol.md): a schema that allows more
// sends the model to a refusal it could not foresee.
TEST(ArgumentSchemaTest, theSchemasStateTheServicesLimits) {
    struct LimitCase {
        std::string tool;
        JSONValue arguments;
        bool allowed;
    };
    const std::vector<LimitCase> cases{
        // write_clipboard_text takes at most 65,536 bytes.
        {"set_clipboard", {{"text", std::string(65536, 'a')}}, true},
        {"set_clipboard", {{"text", std::string(65537, 'a')}}, false},
        {"set_clipboard", {{"text", ""}}, false},
        // scroll_element scrolls 1 to 4 pages.
        {"scroll", {{"ref", "e1"}, {"direction", "down"}, {"pages", 4}}, true},
        {"scroll", {{"ref", "e1"}, {"direction", "down"}, {"pages", 5}}, false},
        // input_text and the typed fallback of set_element_value: 4,096 characters.
        {"set_value", {{"ref", "e1"}, {"value", std::string(4096, 'a')}}, true},
        {"set_value", {{"ref", "e1"}, {"value", std::string(4097, 'a')}}, false},
        // drag_coordinate: 50 to 2000 ms.
        {"drag", {{"fromX", 0}, {"fromY", 0}, {"toX", 1}, {"toY", 1}, {"durationMs", 2001}}, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(!schemaViolation(inputSchemaOf(testCase.tool), testCase.arguments), testCase.allowed) << testCase.tool << " " << testCase.arguments.dump().substr(0, 120);
    }
}

TEST(ArgumentSchemaTest, everyToolListsAClosedObjectSchemaAndItsHints) {
    for (const auto& definition : toolDefinitions()) {
        JSONValue listing = toolListing(definition);
        EXPECT_EQ(listing["inputSchema"]["type"], "object") << definition.name;
        // Without this, a misspelt argument would pass unnoticed instead of being named as an
        // unknown property.
        EXPECT_EQ(listing["inputSchema"]["additionalProperties"], false) << definition.name;
        EXPECT_TRUE(listing["annotations"].contains("readOnlyHint")) << definition.name;
        // A tool may be neither, but claiming both would contradict itself.
        EXPECT_FALSE(definition.readOnly && definition.destructive) << definition.name;
        // Starting programs, any a path names, reaches past the desktop; the other tools stay on it.
        bool startsPrograms = definition.name == "open_app";
        EXPECT_EQ(listing["annotations"]["openWorldHint"], startsPrograms) << definition.name;
        if (startsPrograms) {
            EXPECT_EQ(listing["annotations"]["destructiveHint"], true);
        }
    }
}

TEST(HotZoneTest, theZoneOptionIsFourNumbersWithAPositiveSize) {
    // Exactly four finite numbers are taken, with no spaces and no trailing comma. The position
    // may be negative or fractional, but a width of 0 is refused, and so are "nan" and "inf",
    // which common number parsers would accept.
    const std::vector<std::pair<std::string, std::optional<BoundaryRect>>> cases{
        {"0,0,100,50", BoundaryRect{0, 0, 100, 50}},
        {"-10,20.5,100,50", BoundaryRect{-10, 20.5, 100, 50}},
        {"0,0,0,50", std::nullopt},
        {"0,0,100", std::nullopt},
        {"0,0,100,50,1", std::nullopt},
        {"0,0,100,", std::nullopt},
        {"a,0,100,50", std::nullopt},
        {"0, 0,100,50", std::nullopt},
        {"nan,0,100,50", std::nullopt},
        {"0,0,inf,50", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, zone] : cases) EXPECT_EQ(parseZone(text), zone) << text;
}

TEST(HotZoneTest, aZoneNarrowsTheAreaAndAMissIsEmpty) {
    BoundaryRect window{100, 50, 400, 300};
    EXPECT_EQ(narrowed(window, std::nullopt), window);
    // The window covers x 100 to 500 and y 50 to 350, the zone 0 to 200 on both axes. The overlap
    // starts at 100, 50 and ends at 200, 200, which leaves a width of 100 and a height of 150.
    EXPECT_EQ(narrowed(window, BoundaryRect{0, 0, 200, 200}), (BoundaryRect{100, 50, 100, 150}));
    EXPECT_EQ(narrowed(window, BoundaryRect{150, 100, 10, 10}), (BoundaryRect{150, 100, 10, 10}));
    BoundaryRect miss = narrowed(window, BoundaryRect{900, 900, 10, 10});
    // Only the area is checked, so a miss may have either side at zero, and its position is left
    // open.
    EXPECT_EQ(miss.width * miss.height, 0);
}

}  // namespace
}  // namespace velmo::mcp
