// A desktop of two monitors that leave part of the root on none
// (scripts/desktop-session with VELMO_DESKTOP_MONITORS=2 on 1280x800: the
// left half 640x800, beside it 640x500, so that x >= 640, y >= 500 shows on
// no monitor). The desktop context lists them; what stands where no monitor
// shows it cannot be clicked, and what a monitor shows is clicked as ever.

#include <gtest/gtest.h>

#include <memory>

#include "child_program.h"
#include "input/input_fixture_record.h"
#include "painted_screen.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using namespace testing::painted;
using testing::ServiceProcess;


class MonitorsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<testing::ChildProgram>(
            std::vector<std::string>{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/scaled_fixture_app.py", "gtk3", record.path()});
        ASSERT_TRUE(record.eventuallyContains("shown"));
        fixtureTitle = "Velmo Scaled Fixture " + std::to_string(fixture->pid());
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
    }

    JSONValue request(const std::string& kind, const JSONValue& payload) { return testing::requestOf(socketPath, kind, payload); }

    // Red on the left monitor, Blue below the right one's bottom edge.
    void straddleTheUncoveredCorner() {
        testing::runCommand("xdotool search --name '" + fixtureTitle + "' windowmove 480 600");
        testing::eventually([&] { return xWindowBox(fixtureTitle, Decoration::without); }, [](const Box& box) { return box.y >= 590; });
        for (const auto& [name, colour] : std::vector<std::pair<std::string, std::string>>{{"Red", "ff0000"}, {"Blue", "0000ff"}}) {
            auto box = testing::eventually([&] { return paintedBox(colour, xWindowBox(fixtureTitle, Decoration::without)); }, [](const auto& found) { return found && found->y >= 600; });
            ASSERT_TRUE(box) << name;
            painted[name] = *box;
        }
        ASSERT_LT(painted["Red"].x + painted["Red"].width, 640) << painted["Red"];
        ASSERT_GE(painted["Blue"].x, 640) << painted["Blue"];
    }

    JSONValue clickAt(double x, double y) {
        return request("click_coordinate", {{"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
                                            {"x", x},
                                            {"y", y},
                                            {"eventPointX", x},
                                            {"eventPointY", y},
                                            {"button", "left"},
                                            {"clickCount", 1},
                                            {"expectedTargetPid", fixture->pid()}});
    }

    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    std::unique_ptr<testing::ChildProgram> fixture;
    std::string fixtureTitle;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    std::map<std::string, Box> painted;
};

TEST_F(MonitorsDesktopTest, theDesktopContextListsEachMonitorWithItsRectangleAndScale) {
    JSONValue context = request("observe_desktop_context_summary", JSONValue::object());
    ASSERT_EQ(context["ok"], true) << context.dump();
    const JSONValue& monitors = context["result"]["monitors"];
    ASSERT_EQ(monitors.size(), 2u) << context.dump();
    EXPECT_EQ(monitors[0]["frame"], (JSONValue{{"x", 0}, {"y", 0}, {"width", 640}, {"height", 800}}));
    EXPECT_EQ(monitors[1]["frame"], (JSONValue{{"x", 640}, {"y", 0}, {"width", 640}, {"height", 500}}));
    EXPECT_EQ(monitors[0]["scale"], 1);
    EXPECT_EQ(monitors[1]["scale"], 1);
}

TEST_F(MonitorsDesktopTest, aButtonWhereNoMonitorShowsItIsRefusedAndOneOnAMonitorIsClicked) {
    straddleTheUncoveredCorner();
    JSONValue uncovered = clickAt(painted["Blue"].centreX(), painted["Blue"].centreY());
    EXPECT_EQ(uncovered["ok"], false) << uncovered.dump();
    EXPECT_EQ(uncovered["error"]["code"], "target_intercepted") << uncovered.dump();
    JSONValue shown = clickAt(painted["Red"].centreX(), painted["Red"].centreY());
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    EXPECT_TRUE(record.eventuallyContains("clicked Red"));
    EXPECT_FALSE(record.contains("clicked Blue"));
}

}  // namespace
}  // namespace velmo
