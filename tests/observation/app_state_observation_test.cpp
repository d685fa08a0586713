#include "observation/app_state_observation.h"

#include <functional>

#include "observation/element_observation_cache.h"
#include "observation/observation_messages.h"
#include "observation_fixture.h"
#include "service/dispatch_table.h"
#include "protocol/json_text.h"

namespace velmo {
namespace {

using testing::ObservationTest;

class AppStateTest : public ObservationTest {
protected:
    // The payload is pasted in as raw text, so a test can leave fields out or give them the wrong
    // type; it must be a complete JSON value.
    JSONValue observe(const std::string& payload) {
        return readJSON(handleFramePayload(R"({"kind":"observe_app_state","requestId":"o","payload":)" + payload + "}"));
    }
};

TEST_F(AppStateTest, observesTheResolvedWindowWithRedactionFacts) {
    AXElement window = addWindow("Notes", {{"AXSubrole", std::string("AXStandardWindow")}, {"AXPosition", Point{0, 0}}, {"AXSize", Size{800, 600}}});
    addButton(window, "Save");
    // The name matches the application "Editor" whatever the case of its letters, and the session
    // id does not disturb the observation.
    JSONValue response = observe(R"({"appName":"editor","sessionId":"ignored"})");
    ASSERT_EQ(response["ok"], true) << response.dump();
    const JSONValue& result = response["result"];
    EXPECT_EQ(result["windowSignature"], "Editor|org.example.editor|Notes|pid=4242");
    EXPECT_EQ(result["app"], readJSON(R"({"appName":"Editor","bundleId":"org.example.editor","pid":4242,"path":"/usr/bin/editor"})"));
    EXPECT_EQ(result["window"], readJSON(R"({"title":"Notes","frame":{"x":0,"y":0,"width":800,"height":600},"role":"AXWindow","subrole":"AXStandardWindow"})"));
    EXPECT_EQ(result["relatedWindows"], JSONValue::array());
    // One element is visited although the tree holds a window and a button: the window itself is
    // not counted against the budget of 600.
    EXPECT_EQ(result["redaction"], readJSON(R"({"redacted":true,"rules":["raw AX dumps are not exported","password and secure text values are omitted",
        "text values are summarized by length unless they are short labels","related floating windows, menus, and palette surfaces are bounded and redacted"],
        "truncated":false,"elementBudget":600,"elementsVisited":1,"maxDepth":24})"));
    EXPECT_EQ(result["elements"][0]["label"], "Save");
    EXPECT_EQ(result["elements"][0]["actions"], readJSON(R"(["press"])"));
    EXPECT_EQ(result["elements"][0]["selected"], false);
    // The test fixes only the length of the id, not its text.
    EXPECT_EQ(result["stateId"].get<std::string>().size(), 32u);
}

TEST_F(AppStateTest, aMatchingExpectedSignatureProceedsAndAnEmptyOneIsIgnored) {
    addWindow("Notes");
    for (const char* signature : {"Editor|org.example.editor|Notes|pid=4242", ""}) {
        // The application is chosen by pid here, without a name. The first signature equals the
        // one built for this window, so the observation goes on; the empty one counts as none
        // given.
        JSONValue response = observe(std::string(R"({"targetPid":4242,"expectedWindowSignature":")") + signature + "\"}");
        EXPECT_EQ(response["ok"], true) << signature;
    }
}

struct FailureCase {
    const char* name;
    std::string payload;
    const char* code;
    const char* message;
};

TEST_F(AppStateTest, failuresLeaveNoObservationBehind) {
    // "edit" is only the beginning of the name and does not match, so names are compared whole.
    // The old signature differs from the present one in the title alone, and that is enough to
    // refuse.
    const std::vector<FailureCase> cases{
        {"no such application", R"({"appName":"edit"})", "invalid_argument", "app_not_found"},
        {"nothing named", R"({})", "invalid_argument", "app_not_found"},
        {"signature changed", R"({"appName":"Editor","expectedWindowSignature":"Editor|org.example.editor|Old|pid=4242"})", "target_intercepted",
         "Target window changed before observation."},
    };
    // With a window present the failures cannot come from a missing window, which has an error of
    // its own.
    addWindow("Notes");
    std::size_t before = ElementObservationCache::shared().count();
    for (const auto& testCase : cases) {
        JSONValue response = observe(testCase.payload);
        EXPECT_EQ(response["error"]["code"], testCase.code) << testCase.name;
        EXPECT_EQ(response["error"]["message"], testCase.message) << testCase.name;
    }
    EXPECT_EQ(ElementObservationCache::shared().count(), before);
}

TEST_F(AppStateTest, aWindowOnScreenWithNothingPublishedIsAnErrorButAnUnmappedEmptyWindowIsNot) {
    // The window has a place and a size but no elements, which is reported as an error rather than
    // as an empty list.
    addWindow("Bare", {{"AXPosition", Point{0, 0}}, {"AXSize", Size{800, 600}}});
    std::size_t before = ElementObservationCache::shared().count();
    JSONValue bare = observe(R"({"appName":"Editor","windowTitle":"Bare"})");
    EXPECT_EQ(bare["error"]["code"], "os_event_failed") << bare.dump();
    EXPECT_NE(bare["error"].value("message", "").find("activate_app"), std::string::npos) << "the message says what helps";
    EXPECT_EQ(ElementObservationCache::shared().count(), before) << "no observation is left to act on";

    // Without position and size the window does not count as being on screen, so having no
    // elements is a valid answer. The request must name the title, since the bare window is still
    // there and was added first.
    addWindow("Hidden");
    JSONValue hidden = observe(R"({"appName":"Editor","windowTitle":"Hidden"})");
    ASSERT_EQ(hidden["ok"], true) << hidden.dump();
    EXPECT_EQ(hidden["result"]["elements"], JSONValue::array());
    EXPECT_EQ(hidden["result"]["redaction"]["elementsVisited"], 0);
}

TEST_F(AppStateTest, refusesWithoutAccessibilityAndWithoutWindows) {
    // The application is found, but no window was added, so the failure comes from choosing the
    // window.
    JSONValue missing = observe(R"({"appName":"Editor"})");
    EXPECT_EQ(missing["error"]["code"], "os_event_failed");
    EXPECT_EQ(missing["error"]["message"], "window_missing");

    // There is still no window, yet the reply is now ax_denied: the permission is checked before a
    // window is looked for.
    accessibility().setTrusted(false);
    JSONValue denied = observe(R"({"appName":"Editor"})");
    EXPECT_EQ(denied["error"]["code"], "ax_denied");
    EXPECT_EQ(denied["error"]["message"], "Accessibility permission is required before VelmoComputerUseService can read app state.");
    EXPECT_EQ(denied["error"]["recoverable"], true);
}

TEST_F(AppStateTest, anApplicationThatDiesDuringTheWalkIsMissingNotCutShort) {
    AXElement window = addWindow("Notes");
    // Forty buttons need far more than thirty attribute reads, so the connection is lost in the
    // middle of the walk and not after it.
    for (int index = 0; index < 40; ++index) addButton(window, "Button " + std::to_string(index));
    std::size_t before = ElementObservationCache::shared().count();
    int reads = 0;
    accessibility().setReadHook([&] {
        // Comparing for equality cuts the connection once, at the thirtieth read; later reads
        // leave it as it is.
        if (++reads == 30) accessibility().disconnectApplication(editorPid);
    });
    JSONValue response = observe(R"({"appName":"Editor","includeRelatedWindows":true})");
    EXPECT_EQ(response["error"]["code"], "os_event_failed") << response.dump();
    // The elements read before the loss are not returned as a truncated result; the caller learns
    // that the window is gone.
    EXPECT_EQ(response["error"]["message"], "window_missing");
    EXPECT_EQ(ElementObservationCache::shared().count(), before);
}

TEST_F(AppStateTest, anApplicationThatDoesNotAnswerItsWindowListIsNotRespondingRatherThanWithoutWindows) {
    addWindow("Notes");
    accessibility().silenceApplication(editorPid);
    for (const char* payload : {R"({"appName":"Editor"})", R"({"appName":"Editor","windowTitle":"Notes"})"}) {
        JSONValue response = observe(payload);
        EXPECT_EQ(response["error"]["code"], "os_event_failed") << payload;
        EXPECT_EQ(response["error"]["message"], observation_message::appNotResponding) << payload;
        EXPECT_EQ(response["error"]["recoverable"], true) << payload;
    }
}

struct SilenceCase {
    const char* name;
    // What else became of the application when it stopped answering.
    std::function<void(fake::FakeDesktop&)> meanwhile;
    std::string_view message;
};

// The application stops answering a few elements into the walk: whatever it
// listed so far is never an answer.
TEST_F(AppStateTest, anApplicationThatStopsAnsweringDuringTheWalkIsNotAnsweredWithWhatItListedSoFar) {
    const std::vector<SilenceCase> cases{
        {"it is busy", [](fake::FakeDesktop&) {}, observation_message::appNotResponding},
        {"it was killed and the bus still lists it", [](fake::FakeDesktop& faked) { faked.workspace->markExited(editorPid); },
         observation_message::windowMissing},
        {"it was killed and the bus knows", [](fake::FakeDesktop& faked) { faked.accessibility->disconnectApplication(editorPid); },
         observation_message::windowMissing},
    };
    for (const auto& testCase : cases) {
        SetUp();
        AXElement window = addWindow("Notes");
        for (int index = 0; index < 40; ++index) addButton(window, "Button " + std::to_string(index));
        std::size_t before = ElementObservationCache::shared().count();
        int reads = 0;
        accessibility().setReadHook([&] {
            if (++reads != 80) return;
            accessibility().silenceApplication(editorPid);
            testCase.meanwhile(desktop);
        });
        JSONValue response = observe(R"({"appName":"Editor"})");
        EXPECT_EQ(response["error"]["code"], "os_event_failed") << testCase.name << ": " << response.dump().substr(0, 300);
        EXPECT_EQ(response["error"]["message"], testCase.message) << testCase.name;
        EXPECT_EQ(ElementObservationCache::shared().count(), before) << testCase.name;
    }
}

TEST_F(AppStateTest, aWrongFieldTypeFailsDecoding) {
    // The digits would make a valid pid, but text is not converted to a number.
    JSONValue response = observe(R"({"targetPid":"4242"})");
    EXPECT_EQ(response["error"]["code"], "decode_failed");
}

TEST_F(AppStateTest, relatedWindowsAreReportedWhenAsked) {
    addWindow("Notes");
    // No title is requested and no window has focus, so the first window is the one observed and
    // this second one is the related window. Its subrole gives it the kind "floating_panel".
    addWindow("Inspector", {{"AXSubrole", std::string("AXFloatingWindow")}});
    JSONValue response = observe(R"({"appName":"Editor","includeRelatedWindows":true,"openOverlays":true})");
    ASSERT_EQ(response["ok"], true);
    ASSERT_EQ(response["result"]["relatedWindows"].size(), 1u);
    EXPECT_EQ(response["result"]["relatedWindows"][0]["kind"], "floating_panel");
    // The related window is an observation of its own, so its id must not be that of the main
    // window.
    EXPECT_NE(response["result"]["relatedWindows"][0]["stateId"], response["result"]["stateId"]);
}

// The labels of a list of elements, in order.
std::vector<std::string> labels(const JSONValue& elements) {
    std::vector<std::string> found;
    for (std::size_t index = 0; index < elements.size(); ++index) found.push_back(elements[index].value("label", std::string()));
    return found;
}

TEST_F(AppStateTest, anObservationSinceAnEarlierOneSaysWhatWasAddedChangedAndRemoved) {
    AXElement window = addWindow("Notes");
    addButton(window, "Save");
    AXElement open = addButton(window, "Open");
    AXElement close = addButton(window, "Close");
    JSONValue first = observe(R"({"targetPid":4242})")["result"];
    EXPECT_FALSE(first.contains("changes")) << "a caller that does not ask sees nothing new";
    std::string closeId = first["elements"][2]["elementId"];

    accessibility().setAttribute(open, "AXTitle", std::string("Open recent"));
    accessibility().removeElement(close);
    JSONValue second = observe(R"({"targetPid":4242,"sinceStateId":")" + first["stateId"].get<std::string>() + R"("})")["result"];
    ASSERT_TRUE(second.contains("changes")) << second.dump();
    const JSONValue& changes = second["changes"];
    EXPECT_EQ(changes["sinceStateId"], first["stateId"]);
    EXPECT_EQ(labels(changes["changed"]), std::vector<std::string>{"Open recent"});
    EXPECT_EQ(changes["changed"][0]["elementId"], second["elements"][1]["elementId"]) << "the new id";
    EXPECT_EQ(changes["added"], JSONValue::array());
    EXPECT_EQ(changes["removed"], readJSON("[\"" + closeId + "\"]"));
    EXPECT_EQ(labels(second["elements"]), (std::vector<std::string>{"Save", "Open recent"})) << "the whole observation as always";

    addButton(window, "Print");
    addButton(window, "Help");
    JSONValue third = observe(R"({"targetPid":4242,"sinceStateId":")" + second["stateId"].get<std::string>() + R"("})")["result"];
    EXPECT_EQ(labels(third["changes"]["added"]), (std::vector<std::string>{"Print", "Help"}));
    EXPECT_EQ(third["changes"]["changed"], JSONValue::array());
    EXPECT_EQ(third["changes"]["removed"], JSONValue::array());
    JSONValue unchanged = observe(R"({"targetPid":4242,"sinceStateId":")" + third["stateId"].get<std::string>() + R"("})")["result"];
    EXPECT_EQ(unchanged["changes"], readJSON(R"({"sinceStateId":")" + third["stateId"].get<std::string>() + R"(","added":[],"changed":[],"removed":[]})"));
}

TEST_F(AppStateTest, anEarlierObservationNotHeldOrOfAnotherWindowAnswersTheWholeObservation) {
    AXElement notes = addWindow("Notes");
    addButton(notes, "Save");
    AXElement inspector = addWindow("Inspector");
    addButton(inspector, "Zoom");
    std::string ofInspector = observe(R"({"targetPid":4242,"windowTitle":"Inspector"})")["result"]["stateId"];
    std::string oldest = observe(R"({"targetPid":4242,"windowTitle":"Notes"})")["result"]["stateId"];
    for (std::size_t index = 0; index < 16; ++index) observe(R"({"targetPid":4242,"windowTitle":"Notes"})");
    for (const std::string& since : {std::string("unknown"), ofInspector, oldest}) {
        JSONValue result = observe(R"({"targetPid":4242,"windowTitle":"Notes","sinceStateId":")" + since + R"("})")["result"];
        EXPECT_FALSE(result.contains("changes")) << since;
        EXPECT_EQ(labels(result["elements"]), std::vector<std::string>{"Save"}) << since;
    }
}

}  // namespace
}  // namespace velmo
