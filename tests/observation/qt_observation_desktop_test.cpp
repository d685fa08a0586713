// A Qt application seen and used through the real service, as a client
// would: its two kinds of top-level window observed with roles, labels and
// actions, its password redacted everywhere, a button pressed by a click at
// its observed centre and text typed into a line edit, read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "child_program.h"
#include "click_payload.h"
#include "qt_fixture.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ChildProgram;
using testing::ServiceProcess;
using testing::SocketClient;

// Given to the fixture at its start and later searched for in the collected answers and in the
// service's log.
constexpr const char* secret = "qt-sentinel-7c41e0-secret";

// Searches depth first and returns a copy of the first element that has both the role and the
// label. The copy lets callers pass a temporary tree, as the tests do with elementsOf. An element
// without a label counts as having an empty one.
std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label) {
    for (const auto& element : elements) {
        if (element["role"] == role && element.value("label", "") == label) return element;
        if (auto found = elementWith(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

// For elements that cannot be looked up by label, such as the password field, whose label is
// withheld.
std::optional<JSONValue> elementWithRole(const JSONValue& elements, const std::string& role) {
    for (const auto& element : elements) {
        if (element["role"] == role) return element;
        if (auto found = elementWithRole(element["children"], role)) return found;
    }
    return std::nullopt;
}

// The parameter is the Qt major version, and every test here runs once for each. Each run starts
// its own service and its own fixture.
class QtObservationTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        // The service has to be up before the fixture starts, because the fixture counts as
        // published once this service can observe its plain window.
        fixture = testing::startPublishedQtFixture(GetParam(), secret, [&](pid_t pid) { return observe(pid, "Velmo Qt Plain")["ok"] == true; });
        ASSERT_TRUE(fixture) << "the Qt fixture was never observed";
    }

    JSONValue request(const std::string& kind, const std::string& payload) {
        SocketClient client(socketPath);
        // The answer is turned back into text so that it can be kept in responses, where the
        // password test searches all of them, including those collected during SetUp.
        std::string answer = client.request(R"({"kind":")" + kind + R"(","requestId":"q","payload":)" + payload + "}").value_or(JSONValue()).dump();
        responses += answer;
        return readJSON(answer);
    }

    JSONValue observe(pid_t pid, const std::string& title) {
        return request("observe_app_state", R"({"targetPid":)" + std::to_string(pid) + R"(,"windowTitle":")" + title + R"(","includeTextValues":true})");
    }

    // Uses EXPECT because a fatal assertion can only return from a function without a result.
    // After a failure the caller still gets whatever the answer holds.
    JSONValue elementsOf(const std::string& title) {
        JSONValue response = observe(fixture->pid(), title);
        EXPECT_EQ(response["ok"], true) << response.dump();
        return response["result"]["elements"];
    }

    JSONValue clickCentreOf(const JSONValue& element) {
        // Built once from the frame that was observed, so each repeated click goes to the same
        // point.
        std::string payload = testing::clickAtCentrePayload(element, fixture->pid());
        // Qt publishes a window before the window manager has mapped it, and
        // until then the point lies over no window of the fixture: the click
        // is refused as recoverable and sends nothing, so it is asked again.
        return testing::eventually([&] { return request("click_coordinate", payload); },
                                   [](const JSONValue& answer) { return answer["ok"] == true || answer["error"]["code"] != "target_intercepted"; },
                                   std::chrono::seconds(10));
    }

    // Members are destroyed in reverse order: first the fixture, then the service, and last the
    // directory that holds the socket and the log.
    testing::TemporaryDirectory directory;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ChildProgram> fixture;
    std::string responses;
};

TEST_P(QtObservationTest, bothKindsOfWindowObserveWithRolesLabelsAndActions) {
    JSONValue plain = observe(fixture->pid(), "Velmo Qt Plain");
    ASSERT_EQ(plain["ok"], true) << plain.dump();
    EXPECT_EQ(plain["result"]["window"]["role"], "AXWindow");
    EXPECT_EQ(plain["result"]["window"]["title"], "Velmo Qt Plain");
    const JSONValue& elements = plain["result"]["elements"];
    struct Expected {
        const char* role;
        const char* label;
        const char* action;  // one the element must list, or none
    };
    // One element for each kind of widget in the plain window. Those without an action are checked
    // for role, label and frame only.
    for (const Expected& expected : {Expected{"AXButton", "Qt Press Me", "press"}, Expected{"AXTextField", "Qt Line", nullptr},
                                     Expected{"AXCheckBox", "Qt Check", "press"}, Expected{"AXList", "Qt List", nullptr},
                                     Expected{"AXStaticText", "Qt Banana", nullptr}, Expected{"AXStaticText", "Qt presses 0", nullptr},
                                     Expected{"AXIncrementor", "Qt Spin", "increment"}}) {
        auto element = elementWith(elements, expected.role, expected.label);
        ASSERT_TRUE(element) << expected.role << " " << expected.label << " in " << elements.dump();
        EXPECT_TRUE(element->contains("frame")) << expected.label;
        if (expected.action) {
            const JSONValue& actions = (*element)["actions"];
            EXPECT_NE(std::find(actions.begin(), actions.end(), expected.action), actions.end()) << actions.dump();
        }
    }
    // A line edit is never pressed: pressing a text field must not submit a form.
    auto line = elementWith(elements, "AXTextField", "Qt Line");
    // Finding nothing is the expected outcome: the search has to run to the end of the list.
    EXPECT_EQ(std::find((*line)["actions"].begin(), (*line)["actions"].end(), "press"), (*line)["actions"].end());

    // The menu bar item stays, so that its menu can be opened; the items of
    // the closed menu are not on screen and are left out.
    auto main = elementsOf("Velmo Qt Main");
    EXPECT_TRUE(elementWith(main, "AXMenuBarItem", "Qt File"));
    EXPECT_FALSE(elementWith(main, "AXMenuItem", "Qt Open")) << "an item of a closed menu";
}

// The fixture's first-run dialog was closed before its windows showed; Qt
// keeps it among the application's children, but a person sees no such
// window, and neither is it a related window nor one to observe.
TEST_P(QtObservationTest, aClosedDialogIsNoRelatedWindow) {
    JSONValue plain = request("observe_app_state", R"({"targetPid":)" + std::to_string(fixture->pid()) +
                                                       R"(,"windowTitle":"Velmo Qt Plain","includeRelatedWindows":true})");
    ASSERT_EQ(plain["ok"], true) << plain.dump();
    std::vector<std::string> titles;
    for (const auto& related : plain["result"]["relatedWindows"]) titles.push_back(related.value("title", ""));
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Velmo Qt Main"), titles.end()) << plain["result"]["relatedWindows"].dump();
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Velmo Qt First Run"), titles.end()) << plain["result"]["relatedWindows"].dump();

    JSONValue asked = observe(fixture->pid(), "Velmo Qt First Run");
    if (asked["ok"] == true) {
        EXPECT_NE(asked["result"]["window"]["title"], "Velmo Qt First Run") << asked.dump();
    }
}

TEST_P(QtObservationTest, aPasswordFieldIsRedactedAndItsSecretAppearsNowhere) {
    // Looked up by role alone, since the field must not have a label to search for.
    auto password = elementWithRole(elementsOf("Velmo Qt Plain"), "AXSecureTextField");
    ASSERT_TRUE(password);
    EXPECT_EQ((*password)["valueSummary"], "redacted");
    EXPECT_FALSE(password->contains("label"));
    // Called for its side effect: the answer about the second window joins responses and is
    // searched too.
    elementsOf("Velmo Qt Main");
    EXPECT_EQ(responses.find(secret), std::string::npos);
    EXPECT_EQ(service->standardError().find(secret), std::string::npos);
    // A fixture that had died along the way would make the missing secret prove little.
    EXPECT_TRUE(fixture->running());
}

TEST_P(QtObservationTest, aClickAtTheObservedButtonsCentrePressesIt) {
    auto button = elementWith(elementsOf("Velmo Qt Plain"), "AXButton", "Qt Press Me");
    ASSERT_TRUE(button);
    JSONValue clicked = clickCentreOf(*button);
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    // A button that lists press is pressed through accessibility, and the answer has to say so.
    EXPECT_EQ(clicked["result"]["strategy"], "ax_press");
    // The label starts at "Qt presses 0", so this waits for exactly one press. A label that reads
    // 2 does not match. The window is observed anew at each look because the update arrives some
    // time after the click.
    auto counted = testing::eventually([&] { return elementWith(elementsOf("Velmo Qt Plain"), "AXStaticText", "Qt presses 1"); },
                                       [](const auto& found) { return found.has_value(); });
    EXPECT_TRUE(counted);
}

TEST_P(QtObservationTest, textTypedIntoALineEditReadsBackThroughAnObservation) {
    auto line = elementWith(elementsOf("Velmo Qt Plain"), "AXTextField", "Qt Line");
    ASSERT_TRUE(line);
    // The request that types names a process but no element, so the click comes first to put the
    // focus into the line edit.
    JSONValue clicked = clickCentreOf(*line);
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    // Mixes ASCII with characters that take two and three bytes in UTF-8, so text handled byte by
    // byte would not read back equal. It is pasted into the JSON below as it stands and must
    // contain no quote or backslash.
    const std::string text = "Qt typed Grüße Ω ✓";
    JSONValue typed = request("input_text", R"({"text":")" + text + R"(","targetPid":)" + std::to_string(fixture->pid()) + "}");
    ASSERT_EQ(typed["ok"], true) << typed.dump();
    std::optional<JSONValue> readBack;
    // The lambda also stores each reading in readBack. If the text never arrives, the last reading
    // is still there and the final comparison shows what the field held instead.
    testing::eventually([&] { return readBack = elementWith(elementsOf("Velmo Qt Plain"), "AXTextField", "Qt Line"); },
                        [&](const auto& found) { return found && found->value("valueSummary", "") == text; });
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->value("valueSummary", ""), text);
}

// The last argument names the runs, so the values 5 and 6 appear in the test names as qt5 and qt6.
INSTANTIATE_TEST_SUITE_P(Qt, QtObservationTest, ::testing::Values("5", "6"), [](const auto& parameter) { return "qt" + parameter.param; });

}  // namespace
}  // namespace velmo
