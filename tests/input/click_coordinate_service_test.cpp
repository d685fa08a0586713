// click_coordinate from the real service binary, over its socket, against a
// GTK window of our own on the headless desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "actions/child_program.h"
#include "input/input_fixture_record.h"
#include "service/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ChildProgram;
using testing::InputFixtureRecord;
using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;

class ClickCoordinateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_INPUT_FIXTURE, record.path()});
        auto shown = record.origin();
        ASSERT_TRUE(shown) << "the fixture never showed its window";
        origin = *shown;
        ASSERT_TRUE(record.eventuallyContains("focused"));
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
    }

    // A click 40 points into the fixture's click area.
    JSONValue click(int clickCount, const std::string& button, std::optional<pid_t> expectedPid = std::nullopt) {
        std::string payload = R"({"boundary":{"x":)" + std::to_string(origin.first) + R"(,"y":)" + std::to_string(origin.second) +
                              R"(,"width":200,"height":150},"x":40,"y":40,"eventPointX":)" + std::to_string(origin.first + 40) +
                              R"(,"eventPointY":)" + std::to_string(origin.second + 40) + R"(,"button":")" + button +
                              R"(","clickCount":)" + std::to_string(clickCount);
        if (expectedPid) payload += R"(,"expectedTargetPid":)" + std::to_string(*expectedPid);
        SocketClient client(socketPath);
        client.sendFrame(R"({"kind":"click_coordinate","requestId":"c","payload":)" + payload + "}}");
        std::string response = client.readFrame().value_or("");
        return response.empty() ? JSONValue() : readJSON(response);
    }

    std::size_t countOf(const std::string& line) const {
        auto lines = record.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    TemporaryDirectory directory;
    InputFixtureRecord record{directory / "record"};
    std::unique_ptr<ChildProgram> fixture;
    std::pair<int, int> origin;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ClickCoordinateServiceTest, aClickOnAnAreaWithoutAPressActionIsPostedThroughXTestAndReachesTheWindow) {
    JSONValue response = click(1, "left", fixture->pid());
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["strategy"], "cg_event_after_ax_fallback");
    EXPECT_EQ(response["result"]["eventPointX"], origin.first + 40);
    EXPECT_TRUE(record.eventuallyContains("press 1 1"));
    EXPECT_TRUE(record.eventuallyContains("release 1"));
}

TEST_F(ClickCoordinateServiceTest, aDoubleClickArrivesAsADoubleClick) {
    JSONValue response = click(2, "left");
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_TRUE(record.eventuallyContains("press 1 2")) << ::testing::PrintToString(record.lines());
}

TEST_F(ClickCoordinateServiceTest, aRightClickArrivesAsTheThirdButton) {
    ASSERT_EQ(click(1, "right")["ok"], true);
    EXPECT_TRUE(record.eventuallyContains("press 3 1"));
}

TEST_F(ClickCoordinateServiceTest, aPointOwnedByAnotherProcessThanExpectedIsRefusedWithoutInput) {
    JSONValue refused = click(1, "left", ::getpid());
    EXPECT_EQ(refused["error"]["code"], "target_intercepted") << refused.dump();
    ASSERT_EQ(click(1, "right")["ok"], true);
    ASSERT_TRUE(record.eventuallyContains("press 3 1"));
    EXPECT_EQ(countOf("press 1 1"), 0u);
}

}  // namespace
}  // namespace velmo
