// The real service on a Wayland session it cannot serve (a compositor that
// is not GNOME Shell, played here by a WAYLAND_DISPLAY on the X11 test
// desktop, whose session bus has no GNOME Shell): it says so at start and
// in every desktop refusal, and does not serve as the X11 desktop.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "click_payload.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;

const std::string notGnome = "The desktop is a Wayland session (wayland-velmo-elsewhere) whose compositor is not GNOME Shell";

class UnservedDesktopServiceTest : public ::testing::Test {
protected:
    void start(ServiceProcess::Environment environment) {
        environment.emplace("VELMO_COMPUTER_USE_SOCK", socket);
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, environment, directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socket));
    }

    std::string log() {
        std::ifstream file(directory / "stderr.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // A desktop refusal: a click that expects the test's own process, which
    // shows no window, below the point.
    JSONValue refusedClick() {
        JSONValue element{{"frame", {{"x", 630}, {"y", 390}, {"width", 20}, {"height", 20}}}};
        return testing::requestOf(socket, "click_coordinate", JSONValue::parse(testing::clickAtCentrePayload(element, ::getpid())));
    }

    testing::TemporaryDirectory directory;
    std::string socket = directory / "service.sock";
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(UnservedDesktopServiceTest, aWaylandSessionWithoutGnomeShellIsNamedAtStartAndInEveryDesktopRefusal) {
    start({{"WAYLAND_DISPLAY", "wayland-velmo-elsewhere"}, {"XDG_SESSION_TYPE", "wayland"}});
    EXPECT_NE(log().find("desktop: " + notGnome), std::string::npos) << log();
    JSONValue refused = refusedClick();
    ASSERT_EQ(refused.value("ok", true), false) << refused.dump();
    EXPECT_NE(refused["error"]["message"].get<std::string>().find(notGnome), std::string::npos) << refused.dump();
    // A request that is wrong in itself is refused for what it is.
    JSONValue malformed = testing::requestOf(socket, "observe_app_state", {{"targetPid", "not a number"}});
    ASSERT_EQ(malformed.value("ok", true), false);
    EXPECT_EQ(malformed["error"]["message"].get<std::string>().find(notGnome), std::string::npos) << malformed.dump();
}

TEST_F(UnservedDesktopServiceTest, anX11SessionIsServedByX11EvenWithAWaylandDisplayNamed) {
    start({{"WAYLAND_DISPLAY", "wayland-velmo-elsewhere"}, {"XDG_SESSION_TYPE", "x11"}});
    EXPECT_EQ(log().find("Wayland"), std::string::npos) << log();
    JSONValue refused = refusedClick();
    ASSERT_EQ(refused.value("ok", true), false) << refused.dump();
    EXPECT_EQ(refused["error"]["message"].get<std::string>().find("Wayland"), std::string::npos) << refused.dump();
}

}  // namespace
}  // namespace velmo
