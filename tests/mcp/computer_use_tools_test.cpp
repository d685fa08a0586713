// What each tool asks the service, with a service and a screen that record
// and answer as told.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "mcp/computer_use_tools.h"

namespace velmo::mcp {
namespace {

// Each call is recorded before an answer is chosen, so a test can inspect the request even when
// the queued answer is a failure. Answers are used up in the order they were queued, one per call.
class RecordingService final : public ServiceConnection {
public:
    ServiceReply call(std::string_view kind, const JSONValue& payload) override {
        requests.push_back({std::string(kind), payload});
        // With nothing queued the call succeeds, so a test that only looks at the request need not
        // prepare an answer.
        if (replies.empty()) return {true, JSONValue{{"strategy", "ax_press"}, {"verified", true}}, {}};
        // Copied out before the pop, because front() returns a reference into the deque and
        // pop_front() destroys what it refers to.
        ServiceReply reply = replies.front();
        replies.pop_front();
        return reply;
    }
    // Kind and payload in order of arrival. Tests read back() for the latest request, and clear
    // the list first where they count.
    std::vector<std::pair<std::string, JSONValue>> requests;
    std::deque<ServiceReply> replies;
};

// A fixed 1280x800 screen. The two kinds of capture return different bytes, so the base64 in a
// result shows which one was used: iVBORw== for the whole screen, AQID for a region. The scale
// changes only the whole-screen capture; a region comes back at one pixel per unit.
class StillScreen final : public ScreenCapture {
public:
    std::optional<CapturedImage> capturePng(const std::optional<Rect>& region, double scale) override {
        // Recorded before clipping, so a test sees the region the tool asked for and not the part
        // that was captured.
        regions.push_back(region);
        if (!region) return CapturedImage{static_cast<std::int64_t>(1280 * scale), static_cast<std::int64_t>(800 * scale), {0x89, 'P', 'N', 'G'}, Rect{{0, 0}, {1280, 800}}};
        // Clipped at the screen's left and top edges, as the real capture is.
        Rect area{{std::max(0.0, region->origin.x), std::max(0.0, region->origin.y)}, region->size};
        // The size shrinks by as much as the corner moved: x -100 with width 200 becomes x 0 with
        // width 100. Nothing is clipped at the right and bottom edges.
        area.size.width -= area.origin.x - region->origin.x;
        area.size.height -= area.origin.y - region->origin.y;
        return CapturedImage{static_cast<std::int64_t>(area.size.width), static_cast<std::int64_t>(area.size.height), {1, 2, 3}, area};
    }
    std::optional<Size> screenSize() override { return Size{1280, 800}; }
    std::vector<std::optional<Rect>> regions;
};

// Wraps a result as a successful service answer with an empty error.
ServiceReply ok(JSONValue result) { return {true, std::move(result), {}}; }

// One window with one button. Its ids, signature, pid and frame are the values the tests later
// expect to find in requests built from the reference e1.
JSONValue observed() {
    return {{"stateId", "S1"},
            {"windowSignature", "sig-1"},
            {"app", {{"appName", "edit"}, {"pid", 42}}},
            {"window", {{"title", "Doc"}, {"frame", {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}}}}},
            {"elements", {{{"elementId", "id-a"}, {"role", "AXButton"}, {"label", "OK"}, {"children", JSONValue::array()}}}}};
}

class ComputerUseToolsTest : public ::testing::Test {
protected:
    JSONValue observeEdit() {
        service.replies.push_back(ok(observed()));
        return tools.call("observe", {{"app", "edit"}});
    }
    static std::string text(const JSONValue& result) { return result["content"][0]["text"]; }
    // The observe tool's main read, before the read that names plain windows.
    const JSONValue& observeRequest() const { return service.requests.at(service.requests.size() - 2).second; }

    // The service and the screen are declared before the tools that use them, so they are built
    // first and destroyed last.
    RecordingService service;
    StillScreen screen;
    // No zone is set here; tests that need one build their own tools on the same service and
    // screen.
    ComputerUseTools tools{service, &screen, std::nullopt};
};

TEST_F(ComputerUseToolsTest, observeAsksForTheApplicationsDialogsAndAnElementOfOneActsInThatDialog) {
    JSONValue answer = observed();
    answer["relatedWindows"] = {{{"stateId", "S2"}, {"windowSignature", "sig-dialog"}, {"kind", "dialog"}, {"title", "New Folder"}, {"ownerPid", 42},
                                 {"frame", {{"x", 200}, {"y", 100}, {"width", 300}, {"height", 120}}},
                                 {"elements", {{{"elementId", "id-name"}, {"role", "AXTextField"}, {"label", "Folder name"}, {"children", JSONValue::array()}}}}}};
    service.replies.push_back(ok(answer));
    JSONValue result = tools.call("observe", {{"app", "edit"}});
    ASSERT_FALSE(service.requests.empty());
    EXPECT_EQ(observeRequest()["includeRelatedWindows"], true);
    EXPECT_EQ(observeRequest()["openOverlays"], true);
    EXPECT_NE(text(result).find("related dialog"), std::string::npos) << text(result);
    EXPECT_NE(text(result).find("e2 TextField \"Folder name\""), std::string::npos) << text(result);

    tools.call("set_value", {{"ref", "e2"}, {"value", "velmo"}});
    const JSONValue& set = service.requests.back().second;
    EXPECT_EQ(set["stateId"], "S2");
    EXPECT_EQ(set["elementId"], "id-name");
    EXPECT_EQ(set["expectedWindowSignature"], "sig-dialog");
}

TEST_F(ComputerUseToolsTest, observeNamesThePlainWindowsThatOpenOverlaysLeaveOut) {
    JSONValue answer = observed();
    answer["relatedWindows"] = {{{"stateId", "S2"}, {"windowSignature", "sig-dialog"}, {"kind", "dialog"}, {"title", "New Folder"}, {"elements", JSONValue::array()}}};
    service.replies.push_back(ok(answer));
    JSONValue plain = observed();
    plain["relatedWindows"] = {{{"stateId", "S3"}, {"kind", "window"}, {"title", "Untitled 2 - Calc"}, {"elements", {observed()["elements"][0]}}},
                               {{"stateId", "S4"}, {"kind", "dialog"}, {"title", "New Folder"}, {"elements", JSONValue::array()}}};
    service.replies.push_back(ok(plain));
    JSONValue result = tools.call("observe", {{"app", "edit"}, {"windowTitle", "Do"}});
    ASSERT_EQ(service.requests.size(), 2u);
    // The same window, without overlays and values.
    EXPECT_EQ(service.requests[1].second, (JSONValue{{"appName", "edit"}, {"windowTitle", "Doc"}, {"expectedWindowSignature", "sig-1"}, {"includeTextValues", false},
                                                     {"includeRelatedWindows", true}, {"openOverlays", false}}));
    std::string outline = text(result);
    EXPECT_EQ(outline.substr(0, outline.find("e1 ")), "edit (pid 42) window \"Doc\" @100,50 400x300\nother windows: dialog \"New Folder\", window \"Untitled 2 - Calc\"\n");
    // The plain window's elements are not listed, nor referenced.
    EXPECT_EQ(outline.find("e2"), std::string::npos) << outline;
    EXPECT_EQ(result["structuredContent"]["otherWindows"], (JSONValue{{{"kind", "window"}, {"title", "Untitled 2 - Calc"}}}));

    // A read that fails names none and fails nothing.
    service.requests.clear();
    service.replies.push_back(ok(observed()));
    service.replies.push_back({false, {}, IPCError{"target_intercepted", "The window changed.", true}});
    result = tools.call("observe", {{"app", "edit"}});
    EXPECT_EQ(result["isError"], false);
    EXPECT_EQ(text(result).find("other windows"), std::string::npos) << text(result);
    EXPECT_NE(text(result).find("Button \"OK\""), std::string::npos) << text(result);
}

TEST_F(ComputerUseToolsTest, observeAsksForValuesByDefaultAndCutsThemAsTheOutlineDoesUnlessToldOtherwise) {
    const std::string document(300, 'x');
    struct TextCase {
        JSONValue arguments;
        bool asked;
        std::size_t shownValueBytes;
    };
    const std::vector<TextCase> cases{
        {{{"app", "edit"}}, true, 120 + std::string("…").size()},
        {{{"app", "edit"}, {"includeText", true}}, true, 300},
        {{{"app", "edit"}, {"includeText", false}}, false, 120 + std::string("…").size()},
    };
    for (const auto& testCase : cases) {
        JSONValue answer = observed();
        answer["elements"][0]["valueSummary"] = document;
        service.replies.push_back(ok(answer));
        JSONValue result = tools.call("observe", testCase.arguments);
        EXPECT_EQ(observeRequest()["includeTextValues"], testCase.asked) << testCase.arguments.dump();
        EXPECT_EQ(result["structuredContent"]["elements"][0]["valueSummary"].get<std::string>().size(), testCase.shownValueBytes) << testCase.arguments.dump();
    }
}

// One observation serves all the cases, so a reference must survive the actions made with it. The
// payload is compared as a whole, which makes a surplus field fail as surely as a missing one.
TEST_F(ComputerUseToolsTest, anElementActionSendsTheObservationsIdsAndTheWindowsFrameAsItsZone) {
    JSONValue result = observeEdit();
    EXPECT_EQ(text(result), "edit (pid 42) window \"Doc\" @100,50 400x300\ne1 Button \"OK\"\n");
    EXPECT_EQ(result["structuredContent"]["elements"][0]["ref"], "e1");

    // The expected payload is split: extra holds the fields that this action adds to the common
    // ones, and mode is the executionMode it should send.
    struct ActionCase {
        std::string tool;
        JSONValue arguments;
        std::string kind;
        JSONValue extra;
        std::string mode;
    };
    // Background is the expected mode wherever foreground is not given; the second click is the
    // one case that asks for it.
    const std::vector<ActionCase> cases{
        {"click", {{"ref", "e1"}}, "click_element", JSONValue::object(), "background"},
        {"click", {{"ref", "e1"}, {"foreground", true}}, "click_element", JSONValue::object(), "foreground"},
        {"select", {{"ref", "e1"}}, "select_element", JSONValue::object(), "background"},
        {"set_value", {{"ref", "e1"}, {"value", "42"}}, "set_element_value", {{"value", "42"}}, "background"},
        {"scroll", {{"ref", "e1"}, {"direction", "down"}, {"pages", 2}}, "scroll_element", {{"direction", "down"}, {"pages", 2}}, "background"},
    };
    for (const auto& testCase : cases) {
        // Cleared for each case so that the count below shows the action sent a single request,
        // without observing again first.
        service.requests.clear();
        JSONValue answer = tools.call(testCase.tool, testCase.arguments);
        EXPECT_EQ(answer["isError"], false) << answer.dump();
        // An assertion that stops the test, since indexing an empty vector on the next line would
        // be undefined behaviour.
        ASSERT_EQ(service.requests.size(), 1u);
        auto [kind, payload] = service.requests[0];
        EXPECT_EQ(kind, testCase.kind);
        // The caller named just e1; the ids, the signature, the pid and the boundary are all
        // looked up from the stored observation.
        JSONValue expected = {{"stateId", "S1"}, {"elementId", "id-a"}, {"expectedWindowSignature", "sig-1"},
                              {"boundary", {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}}},
                              {"executionMode", testCase.mode}, {"expectedTargetPid", 42}};
        // Merges the action's own fields into the six common ones. For scroll this adds direction
        // and pages; for click the empty object changes nothing.
        expected.update(testCase.extra);
        EXPECT_EQ(payload, expected) << testCase.tool;
    }
}

TEST_F(ComputerUseToolsTest, anElementOfAWindowWithoutAFrameActsInsideTheScreen) {
    // Files' New Folder dialog (GTK 4) gives no frame of its own; its field does.
    for (JSONValue frame : {JSONValue(), JSONValue{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}}) {
        JSONValue answer = observed();
        answer["window"].erase("frame");
        if (!frame.is_null()) answer["window"]["frame"] = frame;
        service.replies.push_back(ok(answer));
        tools.call("observe", {{"app", "edit"}});
        service.requests.clear();
        tools.call("set_value", {{"ref", "e" + std::to_string(frame.is_null() ? 1 : 2)}, {"value", "velmo folder"}});
        ASSERT_EQ(service.requests.size(), 1u);
        EXPECT_EQ(service.requests[0].second["boundary"], (JSONValue{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}})) << frame.dump();
    }
    ComputerUseTools zoned{service, &screen, BoundaryRect{0, 0, 300, 200}};
    JSONValue answer = observed();
    answer["window"].erase("frame");
    service.replies.push_back(ok(answer));
    zoned.call("observe", {{"pid", 42}});
    zoned.call("click", {{"ref", "e1"}});
    EXPECT_EQ(service.requests.back().second["boundary"], (JSONValue{{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}}));
}

TEST_F(ComputerUseToolsTest, theZoneOptionNarrowsTheWindowAndTheScreen) {
    ComputerUseTools zoned{service, &screen, BoundaryRect{0, 0, 300, 200}};
    service.replies.push_back(ok(observed()));
    zoned.call("observe", {{"pid", 42}});
    EXPECT_EQ(observeRequest(), (JSONValue{{"includeRelatedWindows", true}, {"openOverlays", true}, {"includeTextValues", true}, {"targetPid", 42}}));
    zoned.call("click", {{"ref", "e1"}});
    EXPECT_EQ(service.requests.back().second["boundary"], (JSONValue{{"x", 100}, {"y", 50}, {"width", 200}, {"height", 150}}));
    zoned.call("click_at", {{"x", 10}, {"y", 10}});
    EXPECT_EQ(service.requests.back().second["boundary"], (JSONValue{{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}}));
    // Points are checked from the zone's corner and posted at the screen point.
    ComputerUseTools offset{service, &screen, BoundaryRect{100, 100, 400, 300}};
    offset.call("click_at", {{"x", 150}, {"y", 120.5}});
    EXPECT_EQ(service.requests.back().second,
              (JSONValue{{"boundary", {{"x", 100}, {"y", 100}, {"width", 400}, {"height", 300}}}, {"x", 50}, {"y", 20.5}, {"eventPointX", 150},
                         {"eventPointY", 120.5}, {"button", "left"}, {"clickCount", 1}}));
    offset.call("drag", {{"fromX", 110}, {"fromY", 120}, {"toX", 490}, {"toY", 390}, {"durationMs", 50}});
    JSONValue drag = service.requests.back().second;
    EXPECT_EQ((std::vector<JSONValue>{drag["fromX"], drag["fromY"], drag["toX"], drag["toY"]}), (std::vector<JSONValue>{10, 20, 390, 290}));
    EXPECT_EQ((std::vector<JSONValue>{drag["eventFromX"], drag["eventFromY"], drag["eventToX"], drag["eventToY"]}), (std::vector<JSONValue>{110, 120, 490, 390}));

    tools.call("drag", {{"fromX", 1}, {"fromY", 2}, {"toX", 3}, {"toY", 4}});
    EXPECT_EQ(service.requests.back().second["boundary"], (JSONValue{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}));
    EXPECT_EQ(service.requests.back().second["durationMs"], 300);
    EXPECT_EQ(service.requests.back().second["eventToY"], 4);
}

// Covers two sources of failure: arguments refused before anything is sent, and an error that the
// service answers with. Both come back as ordinary results with isError set.
TEST_F(ComputerUseToolsTest, failuresAreResultsTheModelCanReadAndNothingIsSentForBadArguments) {
    // Only the start of the text is compared, so the rest of a message may be reworded without
    // breaking a case.
    struct FailureCase {
        std::string tool;
        JSONValue arguments;
        std::string textStart;
    };
    // Each row fails for its own reason: a reference with nothing observed yet, a string where a
    // number belongs, neither application nor pid, and a region with two of its four fields.
    const std::vector<FailureCase> cases{
        {"click", {{"ref", "e7"}}, "unknown_reference: No observed element is called e7"},
        {"click_at", {{"x", "10"}, {"y", 10}}, "invalid_arguments: The arguments.x must be of type number."},
        {"observe", JSONValue::object(), "invalid_arguments: Name the application"},
        {"screenshot", {{"x", 1}, {"y", 1}}, "invalid_arguments: A region needs all of x, y, width and height."},
    };
    for (const auto& testCase : cases) {
        JSONValue result = tools.call(testCase.tool, testCase.arguments);
        EXPECT_EQ(result["isError"], true) << testCase.tool;
        EXPECT_TRUE(text(result).starts_with(testCase.textStart)) << text(result);
    }
    // This must stand before observeEdit(), which sends a request of its own.
    EXPECT_TRUE(service.requests.empty());

    observeEdit();
    // Queued after the observation has used its own answer, so that the click receives it. The
    // final true is the flag that appears as recoverable in the structured content.
    service.replies.push_back({false, {}, IPCError{"stale_element", "Element no longer matches the observed state.", true}});
    JSONValue stale = tools.call("click", {{"ref", "e1"}});
    EXPECT_EQ(stale["isError"], true);
    EXPECT_EQ(text(stale), "stale_element: Element no longer matches the observed state.");
    EXPECT_EQ(stale["structuredContent"], (JSONValue{{"code", "stale_element"}, {"message", "Element no longer matches the observed state."}, {"recoverable", true}}));
}

// The modifiers field is expected even when no modifier is pressed, as an empty array. A targetPid
// is expected only where a pid was given.
TEST_F(ComputerUseToolsTest, keyNamesMapToTheServicesHotkeysWithControlAsTheCommandFlag) {
    const std::vector<std::pair<std::string, JSONValue>> cases{
        {"escape", {{"key", "escape"}, {"modifiers", JSONValue::array()}}},
        {"return", {{"key", "return"}, {"modifiers", JSONValue::array()}, {"targetPid", 42}}},
        {"ctrl+v", {{"key", "v"}, {"modifiers", {"command"}}}},
        {"ctrl+n", {{"key", "n"}, {"modifiers", {"command"}}, {"targetPid", 42}}},
    };
    for (const auto& [keys, payload] : cases) {
        JSONValue arguments = {{"keys", keys}};
        // The expected payload decides whether a pid is passed, so the table needs no separate
        // column for it.
        if (payload.contains("targetPid")) arguments["pid"] = 42;
        tools.call("press_keys", arguments);
        EXPECT_EQ(service.requests.back(), (std::pair<std::string, JSONValue>{"send_hotkey", payload}));
    }
}

TEST_F(ComputerUseToolsTest, otherKeysGoToPressKeyForTheTargetSplitIntoModifiersAndKey) {
    const std::vector<std::pair<std::string, JSONValue>> cases{
        {"tab", {{"key", "tab"}, {"modifiers", JSONValue::array()}, {"targetPid", 42}}},
        {"Ctrl+A", {{"key", "a"}, {"modifiers", {"ctrl"}}, {"targetPid", 42}}},
        {"ctrl+shift+z", {{"key", "z"}, {"modifiers", {"ctrl", "shift"}}, {"targetPid", 42}}},
        {"shift+tab", {{"key", "tab"}, {"modifiers", {"shift"}}, {"targetPid", 42}}},
        {"ctrl++", {{"key", "+"}, {"modifiers", {"ctrl"}}, {"targetPid", 42}}},
        // The service refuses what reaches the desktop; the tool passes it on.
        {"alt+f4", {{"key", "f4"}, {"modifiers", {"alt"}}, {"targetPid", 42}}},
    };
    for (const auto& [keys, payload] : cases) {
        tools.call("press_keys", {{"keys", keys}, {"pid", 42}});
        EXPECT_EQ(service.requests.back(), (std::pair<std::string, JSONValue>{"press_key", payload}));
    }
    service.requests.clear();
    JSONValue untargeted = tools.call("press_keys", {{"keys", "ctrl+a"}});
    EXPECT_EQ(untargeted["isError"], true);
    EXPECT_EQ(text(untargeted), "invalid_arguments: Keys other than escape and ctrl+v go to one application only: give pid, the process whose window is active.");
    EXPECT_TRUE(service.requests.empty());
}

// The table fixes how the app text is classified. The desktop file has dots too but counts as a
// path, and the dot in "Text Editor 2.0" does not make it a bundle id.
TEST_F(ComputerUseToolsTest, openAppAsksForAWindowOnlyWhenActivationFoundNone) {
    const std::vector<std::pair<std::string, JSONValue>> targets{
        {"gedit", {{"appName", "gedit"}}}, {"org.gnome.gedit", {{"bundleId", "org.gnome.gedit"}}},
        {"/usr/share/applications/x.desktop", {{"path", "/usr/share/applications/x.desktop"}}}, {"Text Editor 2.0", {{"appName", "Text Editor 2.0"}}}};
    for (const auto& [app, target] : targets) {
        service.requests.clear();
        // A verified activation ends the call, so one request is all that may be recorded.
        service.replies.push_back(ok({{"verified", true}, {"strategy", "activate"}}));
        tools.call("open_app", {{"app", app}});
        ASSERT_EQ(service.requests.size(), 1u);
        EXPECT_EQ(service.requests[0], (std::pair<std::string, JSONValue>{"activate_app", target}));
    }
    service.requests.clear();
    // The two answers are used in turn: the first reports that no window was found, the second
    // belongs to the recovery request that this should trigger.
    service.replies.push_back(ok({{"verified", false}, {"blockerCode", "window_missing"}}));
    service.replies.push_back(ok({{"verified", true}, {"strategy", "ax_menu_new_window"}}));
    JSONValue result = tools.call("open_app", {{"app", "gedit"}});
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[1].first, "recover_app_window");
    // The caller gets the outcome of the recovery, not the unverified activation before it.
    EXPECT_EQ(result["structuredContent"]["strategy"], "ax_menu_new_window");
}

// The requests the tools write as the operations' records, field for field
// as the tools wrote them by hand before.
TEST_F(ComputerUseToolsTest, eachToolSendsItsOperationsRequestWithTheFieldsItWasGiven) {
    struct RequestCase {
        std::string tool;
        JSONValue arguments;
        std::string kind;
        JSONValue payload;
    };
    auto observing = [](JSONValue fields) {
        JSONValue payload = {{"includeTextValues", true}, {"includeRelatedWindows", true}, {"openOverlays", true}};
        payload.update(fields);
        return payload;
    };
    const std::vector<RequestCase> cases{
        {"desktop_context", JSONValue::object(), "observe_desktop_context_summary", JSONValue::object()},
        {"list_apps", JSONValue::object(), "list_apps", JSONValue::object()},
        {"type_text", {{"text", "Hi"}}, "input_text", {{"text", "Hi"}, {"submitAfterInput", false}}},
        {"type_text", {{"text", "Hi"}, {"submit", true}, {"pid", 42}}, "input_text", {{"text", "Hi"}, {"submitAfterInput", true}, {"targetPid", 42}}},
        {"set_clipboard", {{"text", "copied"}}, "write_clipboard_text", {{"text", "copied"}}},
        {"read_text", {{"x", 0}, {"y", 0}, {"width", 3}, {"height", 1}, {"languages", {"en-US", "de"}}}, "recognize_text_png",
         {{"pngBase64", "AQID"}, {"recognitionLanguages", {"en-US", "de"}}}},
        // A path names no running application: observation is asked by the other fields alone.
        {"observe", {{"app", "/usr/bin/gedit"}, {"windowTitle", "Doc"}}, "observe_app_state", observing({{"windowTitle", "Doc"}})},
        {"observe", {{"app", "org.gnome.gedit"}, {"pid", 42}, {"includeText", false}}, "observe_app_state",
         observing({{"bundleId", "org.gnome.gedit"}, {"targetPid", 42}, {"includeTextValues", false}})},
        {"click_at", {{"x", 10}, {"y", 20.5}, {"button", "right"}, {"clickCount", 2}, {"pid", 42}}, "click_coordinate",
         {{"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}}, {"x", 10}, {"y", 20.5}, {"eventPointX", 10}, {"eventPointY", 20.5},
          {"button", "right"}, {"clickCount", 2}, {"expectedTargetPid", 42}}},
        {"drag", {{"fromX", 1}, {"fromY", 2}, {"toX", 3}, {"toY", 4.5}, {"durationMs", 80}, {"pid", 42}}, "drag_coordinate",
         {{"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}}, {"fromX", 1}, {"fromY", 2}, {"toX", 3}, {"toY", 4.5},
          {"eventFromX", 1}, {"eventFromY", 2}, {"eventToX", 3}, {"eventToY", 4.5}, {"durationMs", 80}, {"expectedTargetPid", 42}}},
    };
    for (const auto& testCase : cases) {
        service.requests.clear();
        if (testCase.tool == "observe") service.replies.push_back(ok(observed()));
        tools.call(testCase.tool, testCase.arguments);
        // An observation asks a second time, without open overlays, for the
        // names of the application's plain windows.
        ASSERT_EQ(service.requests.size(), testCase.tool == "observe" ? 2u : 1u) << testCase.tool;
        EXPECT_EQ(service.requests[0], (std::pair<std::string, JSONValue>{testCase.kind, testCase.payload})) << testCase.arguments.dump();
    }
}

TEST_F(ComputerUseToolsTest, readTextPlacesRecognisedBoxesOnTheScreen) {
    // A lower-left box of a quarter of the 200x100 capture at (300, 400).
    service.replies.push_back(ok({{"regions", {{{"text", "Hello"}, {"boundingBox", {{"x", 0}, {"y", 0}, {"width", 0.5}, {"height", 0.5}}}}}}}));
    JSONValue result = tools.call("read_text", {{"x", 300}, {"y", 400}, {"width", 200}, {"height", 100}});
    EXPECT_EQ(screen.regions.back(), (Rect{{300, 400}, {200, 100}}));
    // AQID is the base64 of the bytes 1, 2, 3 that the screen returns for a region, so the capture
    // reaches the service unchanged.
    EXPECT_EQ(service.requests.back().second, (JSONValue{{"pngBase64", "AQID"}}));
    // The box is given in fractions measured from the lower left, while the screen counts down
    // from the top. The top is therefore 400 + (1-0-0.5)*100 = 450, and the size is 0.5*200=100 by
    // 0.5*100=50.
    EXPECT_EQ(text(result), "\"Hello\" @300,450 100x50\n");

    // Half of the region lies left of the screen: boxes are placed in the part captured.
    service.replies.push_back(ok({{"regions", {{{"text", "Edge"}, {"boundingBox", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}}}}}));
    // The capture covers x 0 to 100, so a box filling it is 100 wide at 0. Scaling by the
    // requested region instead would give -100 and a width of 200.
    EXPECT_EQ(text(tools.call("read_text", {{"x", -100}, {"y", 0}, {"width", 200}, {"height", 100}})), "\"Edge\" @0,0 100x100\n");
}

TEST_F(ComputerUseToolsTest, aScreenshotIsImageContentOfTheCapturedSize) {
    // The scale halves the image to 640x400, but screenArea stays at the full 1280x800, which lets
    // a reader convert image pixels back to screen points.
    JSONValue result = tools.call("screenshot", {{"scale", 0.5}});
    EXPECT_EQ(result["content"][0], (JSONValue{{"type", "image"}, {"data", "iVBORw=="}, {"mimeType", "image/png"}}));
    EXPECT_EQ(result["structuredContent"], (JSONValue{{"width", 640}, {"height", 400}, {"screenArea", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}}}));
    // The region runs from -50 to 150, so after clipping it starts at 0 and is 150 wide. The
    // result must report this area and not the one requested.
    JSONValue clipped = tools.call("screenshot", {{"x", -50}, {"y", 10}, {"width", 200}, {"height", 100}});
    EXPECT_EQ(clipped["structuredContent"]["screenArea"], (JSONValue{{"x", 0}, {"y", 10}, {"width", 150}, {"height", 100}}));
    EXPECT_TRUE(service.requests.empty());
    // A null screen is allowed. A screenshot then has nothing to capture, and a point click
    // without a zone has no screen size to take its boundary from, so both answer with an error
    // result.
    ComputerUseTools headless{service, nullptr, std::nullopt};
    EXPECT_EQ(headless.call("screenshot", JSONValue::object())["isError"], true);
    EXPECT_EQ(headless.call("click_at", {{"x", 1}, {"y", 1}})["isError"], true);
}

}  // namespace
}  // namespace velmo::mcp
