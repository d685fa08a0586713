// Clicks and text from the service binary into its own test window, read
// back through observations, as a client would check them.

#include <gtest/gtest.h>

#include <memory>

#include "child_program.h"
#include "protocol/json_text.h"
#include "click_payload.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;
using testing::SocketClient;

// Starts the real service on a socket in a temporary directory, asks it to open its harness
// window, and then acts as a client: it observes the window, finds an element in the returned
// tree, clicks its centre and observes again. The harness is looked up under the service's own
// process id, so the service is both the program under test and the owner of the target window.
// Effects show up with a delay, so the tests poll fresh observations instead of trusting the first
// one.
const std::string harnessTitle = "Velmo Computer Use Harness";

// Searches depth first and tests an element before its children, so of several matches the first
// in tree order is returned. An element without a label counts as having an empty one.
std::optional<JSONValue> elementWith(const JSONValue& elements, const std::string& role, const std::string& label) {
    for (const auto& element : elements) {
        if (element["role"] == role && element.value("label", "") == label) return element;
        if (auto found = elementWith(element["children"], role, label)) return found;
    }
    return std::nullopt;
}

// Walks the tree in the same order as elementWith but ignores the role. The text under found is
// written only on a match, so after a false result it holds whatever the caller put there.
bool anyLabelStartsWith(const JSONValue& elements, const std::string& prefix, std::string* found) {
    for (const auto& element : elements) {
        std::string label = element.value("label", "");
        if (label.starts_with(prefix)) {
            *found = label;
            return true;
        }
        if (anyLabelStartsWith(element["children"], prefix, found)) return true;
    }
    return false;
}

class HarnessInputServiceTest : public ::testing::Test {
protected:
    // The order matters: a request needs a listening socket, so the harness can be opened only
    // after waitForSocket has succeeded.
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        ASSERT_EQ(request("open_gui_harness", std::nullopt)["ok"], true);
    }

    // Opens a new connection for each request. Without a payload the key is left out altogether,
    // and a missing answer becomes a null value, so a later check of "ok" fails as an ordinary
    // expectation.
    JSONValue request(const std::string& kind, const std::optional<std::string>& payload) {
        SocketClient client(socketPath);
        std::string body = R"({"kind":")" + kind + R"(","requestId":"h")" + (payload ? R"(,"payload":)" + *payload : "") + "}";
        return client.request(body).value_or(JSONValue());
    }

    JSONValue observeHarness() {
        JSONValue response = request("observe_app_state", R"({"targetPid":)" + std::to_string(service->pid()) + R"(,"windowTitle":")" + harnessTitle +
                                                              R"(","includeTextValues":true})");
        EXPECT_EQ(response["ok"], true) << response.dump();
        return response["result"]["elements"];
    }

    JSONValue clickCentreOf(const JSONValue& element) { return request("click_coordinate", testing::clickAtCentrePayload(element, service->pid())); }

    testing::TemporaryDirectory directory;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(HarnessInputServiceTest, aClickAtTheCentreOfTheObservedButtonPressesItThroughAccessibility) {
    auto button = elementWith(observeHarness(), "AXButton", "Press harness button");
    ASSERT_TRUE(button);
    JSONValue response = clickCentreOf(*button);
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "ax_press");
    std::string count;
    // The label may change after the click has been answered, so each poll takes a new observation
    // of the whole tree.
    bool counted = testing::eventually([&] { return anyLabelStartsWith(observeHarness(), "button count 1", &count); }, [](bool found) { return found; });
    EXPECT_TRUE(counted) << count;
}

TEST_F(HarnessInputServiceTest, textTypedIntoTheHarnessFieldReadsBackThroughAnObservation) {
    auto field = elementWith(observeHarness(), "AXTextField", "Harness Text Input");
    ASSERT_TRUE(field) << observeHarness().dump();
    // The typing request names a process and no field, so this click has to put the focus into the
    // text field first.
    ASSERT_EQ(clickCentreOf(*field)["ok"], true);
    const std::string text = "Grüße, Ωμέγα 𝄞 ✓";
    JSONValue typed = request("input_text", R"({"text":")" + text + R"(","targetPid":)" + std::to_string(service->pid()) + "}");
    ASSERT_EQ(typed["ok"], true) << typed.dump();
    // Scalars are counted, not bytes: seven up to and including the first space, five Greek
    // letters, then a space, the clef, a space and the tick make 16. The clef takes four bytes in
    // UTF-8 yet counts once.
    EXPECT_EQ(typed["result"]["scalarCount"], 16);
    std::optional<JSONValue> readBack;
    // The assignment inside the poll keeps the latest observation, so the assertions below can
    // judge it even when the text never matched.
    testing::eventually([&] { return readBack = elementWith(observeHarness(), "AXTextField", "Harness Text Input"); },
                        [&](const auto& found) { return found && found->value("valueSummary", "") == text; });
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->value("valueSummary", ""), text);
}

}  // namespace
}  // namespace velmo
