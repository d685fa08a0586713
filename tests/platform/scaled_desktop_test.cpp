// Windows drawn at a toolkit scale (GTK 3, GTK 4, Qt 5 and 6 at 2, Qt at
// 1.5) through the service binary on the headless desktop. Every frame and
// point the service answers and accepts is in the screen's pixels: checked
// against what the screen shows (the colour's pixels in the root window)
// and what the application received, never against the service's own
// frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>

#include "child_program.h"
#include "painted_screen.h"
#include "command_output.h"
#include "input/input_fixture_record.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using namespace testing::painted;
using testing::ServiceProcess;


struct ScaledCase {
    std::string name;
    std::string toolkit;  // the fixture's argument
    std::vector<std::pair<std::string, std::string>> environment;
};

void PrintTo(const ScaledCase& scaled, std::ostream* stream) { *stream << scaled.name; }

std::string caseName(const ::testing::TestParamInfo<ScaledCase>& info) { return info.param.name; }

const std::vector<ScaledCase> scaledCases{
    {"gtk3_unscaled", "gtk3", {{"GDK_SCALE", "1"}}},
    {"gtk3_at_2", "gtk3", {{"GDK_SCALE", "2"}}},
    {"gtk4_at_2", "gtk4", {{"GDK_SCALE", "2"}}},
    {"qt5_at_2", "qt5", {{"QT_SCALE_FACTOR", "2"}}},
    {"qt6_at_2", "qt6", {{"QT_SCALE_FACTOR", "2"}}},
    {"qt5_at_1_5", "qt5", {{"QT_SCALE_FACTOR", "1.5"}, {"QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough"}}},
};

const std::vector<std::pair<std::string, std::string>> colours{{"Red", "ff0000"}, {"Green", "00ff00"}, {"Blue", "0000ff"}};

class ScaledDesktopTest : public ::testing::TestWithParam<ScaledCase> {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        auto environment = GetParam().environment;
        fixture = std::make_unique<testing::ChildProgram>(
            std::vector<std::string>{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/scaled_fixture_app.py", GetParam().toolkit, record.path()},
            [environment] {
                ::unsetenv("GDK_SCALE");
                ::unsetenv("QT_SCALE_FACTOR");
                ::setenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0", 1);
                ::setenv("QT_FONT_DPI", "96", 1);
                for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            });
        ASSERT_TRUE(record.eventuallyContains("shown"));
        fixtureTitle = "Velmo Scaled Fixture " + std::to_string(fixture->pid());
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
        testing::eventually([&] { return observe(); }, [](const JSONValue& observed) {
            return observed.value("ok", false) && elementWith(observed["result"]["elements"], "AXButton", "Blue").has_value();
        });
        ASSERT_TRUE(elementWith(last["result"]["elements"], "AXButton", "Blue")) << last.dump().substr(0, 2000);
        // The toolkit paints a moment after it maps.
        for (const auto& [name, colour] : colours) {
            auto box = testing::eventually([&] { return paintedBox(colour, xWindowBox(fixtureTitle, Decoration::without)); }, [](const auto& found) { return found.has_value(); });
            ASSERT_TRUE(box) << name << " is painted nowhere";
            painted[name] = *box;
        }
        screen = screenSize();
    }

    JSONValue request(const std::string& kind, const JSONValue& payload) { return testing::requestOf(socketPath, kind, payload); }

    JSONValue observe() {
        last = request("observe_app_state", {{"targetPid", fixture->pid()}});
        return last;
    }

    JSONValue button(const std::string& name) { return elementWith(last["result"]["elements"], "AXButton", name).value_or(JSONValue::object()); }

    JSONValue wholeScreen() const { return {{"x", 0}, {"y", 0}, {"width", screen.first}, {"height", screen.second}}; }

    JSONValue clickAt(double x, double y) {
        return request("click_coordinate", {{"boundary", wholeScreen()},
                                            {"x", x},
                                            {"y", y},
                                            {"eventPointX", x},
                                            {"eventPointY", y},
                                            {"button", "left"},
                                            {"clickCount", 1},
                                            {"expectedTargetPid", fixture->pid()}});
    }

    // The clicks the application received, in order.
    std::vector<std::string> clicks() {
        std::vector<std::string> received;
        for (const auto& line : record.lines()) {
            if (line.rfind("clicked ", 0) == 0) received.push_back(line.substr(8));
        }
        return received;
    }

    std::vector<std::string> clicksOnceSettled(std::size_t expected) {
        testing::eventually([&] { return clicks(); }, [&](const std::vector<std::string>& seen) { return seen.size() >= expected; },
                            std::chrono::seconds(5));
        // A wrong second click would come as late as a right one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return clicks();
    }

    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    std::unique_ptr<testing::ChildProgram> fixture;
    std::string fixtureTitle;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    JSONValue last;
    std::map<std::string, Box> painted;
    std::pair<double, double> screen;
};

TEST_P(ScaledDesktopTest, everyButtonIsFramedWherePaintedAndTheWindowWhereTheServerHasIt) {
    for (const auto& [name, colour] : colours) {
        JSONValue found = button(name);
        ASSERT_TRUE(found.contains("frame")) << name << " in " << last.dump().substr(0, 2000);
        EXPECT_TRUE(near(boxOf(found["frame"]), painted[name])) << name << " framed at " << boxOf(found["frame"]) << ", painted at " << painted[name];
    }
    // GTK 3 places a window with its window manager's frame, the others
    // without.
    Box client = xWindowBox(fixtureTitle, Decoration::without);
    Box decorated = xWindowBox(fixtureTitle, Decoration::with);
    Box framed = boxOf(last["result"]["window"]["frame"]);
    EXPECT_TRUE(near(framed, client) || near(framed, decorated)) << "window framed at " << framed << ", the X window at " << client << ", with its frame at " << decorated;
}

TEST_P(ScaledDesktopTest, aClickAtThePaintedCentreOfAButtonReachesThatButtonAlone) {
    const Box& red = painted["Red"];
    JSONValue clicked = clickAt(red.centreX(), red.centreY());
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    EXPECT_EQ(clicksOnceSettled(1), std::vector<std::string>{"Red"}) << clicked.dump();
}

TEST_P(ScaledDesktopTest, anElementClickWithTheMouseReachesTheChosenButtonOrIsRefused) {
    JSONValue payload = testing::aimedAtElement(last["result"], button("Green"), fixture->pid());
    payload["boundary"] = wholeScreen();
    payload["executionMode"] = "foreground";
    payload["activationStrategy"] = "element_mouse_click";
    JSONValue answer = request("click_element", payload);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["result"]["strategy"], "element_mouse_click") << answer.dump();
    EXPECT_EQ(clicksOnceSettled(1), std::vector<std::string>{"Green"}) << answer.dump();
}

TEST_P(ScaledDesktopTest, anElementPressReachesTheChosenButton) {
    JSONValue payload = testing::aimedAtElement(last["result"], button("Blue"), fixture->pid());
    payload["boundary"] = wholeScreen();
    JSONValue answer = request("click_element", payload);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(clicksOnceSettled(1), std::vector<std::string>{"Blue"}) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ScaledDesktopTest, ::testing::ValuesIn(scaledCases), caseName);

}  // namespace
}  // namespace velmo
