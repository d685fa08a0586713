// The real service binary's start-up: which socket it binds and how it refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "command_output.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;

// Compared with the whole log, so a refused start may print nothing besides this line.
const std::string missingLine = "[velmo-computer-use] missing VELMO_COMPUTER_USE_SOCK env var; refusing to start\n";

class StartupTest : public ::testing::Test {
protected:
    // Taking the environment by value lets DISPLAY be added without changing the caller's table,
    // which one test walks through by const reference. Every launch in a test names the same log
    // file.
    std::unique_ptr<ServiceProcess> launch(ServiceProcess::Environment environment) {
        // Start-up must not depend on the desktop; these tests run without one.
        environment.emplace("DISPLAY", std::nullopt);
        return std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, environment, directory / "stderr.log");
    }

    TemporaryDirectory directory;
};

TEST_F(StartupTest, refusesWithoutASocketPath) {
    const std::vector<ServiceProcess::Environment> environments{
        {{"VELMO_COMPUTER_USE_SOCK", std::nullopt}, {"VELMO_CUA_SOCK", std::nullopt}},
        {{"VELMO_COMPUTER_USE_SOCK", ""}, {"VELMO_CUA_SOCK", std::nullopt}},
        // An empty primary is not replaced by the fallback.
        {{"VELMO_COMPUTER_USE_SOCK", ""}, {"VELMO_CUA_SOCK", directory / "fallback.sock"}},
    };
    for (const auto& environment : environments) {
        // The temporary service object is destroyed at the end of this statement, so one round's
        // process is finished with before the next round starts. The log is compared whole each
        // time and must not show an earlier round's line.
        auto outcome = launch(environment)->waitForExit();
        EXPECT_EQ(outcome.exitStatus, 78);
        EXPECT_EQ(outcome.standardError, missingLine);
    }
    // The third environment offered this path; had the empty primary been passed over, the socket
    // would have been bound here.
    EXPECT_FALSE(std::filesystem::exists(directory / "fallback.sock"));
}

TEST_F(StartupTest, bindsThePrimaryPathAndElseTheFallback) {
    std::string primary = directory / "primary.sock";
    std::string fallback = directory / "fallback.sock";
    {
        // The inner block ends this service before the next one starts with only the fallback set.
        auto service = launch({{"VELMO_COMPUTER_USE_SOCK", primary}, {"VELMO_CUA_SOCK", fallback}});
        ASSERT_TRUE(testing::waitForSocket(primary));
        EXPECT_FALSE(std::filesystem::exists(fallback));
    }
    auto service = launch({{"VELMO_COMPUTER_USE_SOCK", std::nullopt}, {"VELMO_CUA_SOCK", fallback}});
    ASSERT_TRUE(testing::waitForSocket(fallback));
    SocketClient client(fallback);
    auto response = client.request(testing::ping("fallback"));
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["ok"], true);
}

TEST_F(StartupTest, aPathTooLongForTheAddressFailsWithTheListenersMessage) {
    // Pads the path to exactly 104 characters: a directory path of 20 gets a slash and 83 letters,
    // 20 + 1 + 83 = 104. The directory's path must be shorter than 104, or the unsigned
    // subtraction wraps. Linux itself has room for 108 bytes, so the limit met here is the
    // service's own.
    std::string path = directory.path() + "/" + std::string(104 - directory.path().size() - 1, 'l');
    ASSERT_EQ(path.size(), 104u);
    auto outcome = launch({{"VELMO_COMPUTER_USE_SOCK", path}})->waitForExit();
    EXPECT_EQ(outcome.exitStatus, 73);
    EXPECT_EQ(outcome.standardError, "[velmo-computer-use] failed to bind " + path + ": Socket path is too long for sockaddr_un: " + path + "\n");
}

TEST_F(StartupTest, aParentThatCannotBeCreatedFailsWithTheFileSystemsReason) {
    // A plain file stands where a directory is needed. Unlike missing permissions, this stops root
    // too.
    std::ofstream(directory / "plain-file") << "x";
    std::string path = directory / "plain-file/sub/service.sock";
    auto outcome = launch({{"VELMO_COMPUTER_USE_SOCK", path}})->waitForExit();
    EXPECT_EQ(outcome.exitStatus, 73);
    std::string prefix = "[velmo-computer-use] failed to bind " + path + ": ";
    EXPECT_TRUE(outcome.standardError.starts_with(prefix)) << outcome.standardError;
    // The reason's wording is the system's and is not fixed here; beyond the prefix and the
    // newline there must be at least one character of it.
    EXPECT_GT(outcome.standardError.size(), prefix.size() + 1);
    EXPECT_TRUE(outcome.standardError.ends_with("\n"));
}

TEST_F(StartupTest, logsThePathLiterallyOnceListening) {
    // Used as a printf format, this name would be garbled or make the call read arguments that
    // were never passed.
    std::string path = directory / "odd%s%n%d.sock";
    auto service = launch({{"VELMO_COMPUTER_USE_SOCK", path}});
    ASSERT_TRUE(testing::waitForSocket(path));
    // The socket accepts before the line is written; wait for the line itself.
    std::string expected = "[velmo-computer-use] service listening at " + path + "\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on an exact match or after ten seconds; the check after it then shows how the log
    // differs.
    while (service->standardError() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(service->standardError(), expected);
}

TEST_F(StartupTest, withoutADesktopThePingAnswersUntrusted) {
    std::string path = directory / "s.sock";
    // With no display and no bus to find, the ping must still be answered, and report the missing
    // trust as a result rather than an error.
    auto service = launch({{"VELMO_COMPUTER_USE_SOCK", path}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"AT_SPI_BUS_ADDRESS", std::nullopt},
                           {"XDG_RUNTIME_DIR", std::nullopt}});
    ASSERT_TRUE(testing::waitForSocket(path));
    SocketClient client(path);
    auto response = client.request(testing::ping("headless"));
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["result"]["axTrust"], "untrusted");
    EXPECT_EQ((*response)["result"]["screenRecordingTrust"], "untrusted");
}

// Qt and Gecko applications publish their trees only when the session says
// accessibility is on, and Qt finds the bus through the root window.
TEST_F(StartupTest, aSessionWithoutAccessibilitySwitchedOnGetsItAtStartAndTheLogSaysSo) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    // Ends in the middle of the method name, so that each call below completes it with Set or Get.
    const std::string status = "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.freedesktop.DBus.Properties.";
    // Both settings are undone first, since an earlier service on this desktop may have made them
    // and this one would then have nothing to switch on.
    ASSERT_EQ(testing::runCommand(status + "Set org.a11y.Status IsEnabled '<false>'").exitStatus, 0);
    ASSERT_EQ(testing::runCommand("xprop -root -remove AT_SPI_BUS").exitStatus, 0);
    std::string path = directory / "service.sock";
    // Built directly because launch would take DISPLAY away.
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", path}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(path));
    // Checked without waiting, so the switching and its log lines must be done before the socket
    // accepts.
    EXPECT_NE(testing::commandOutput(status + "Get org.a11y.Status IsEnabled").find("true"), std::string::npos);
    EXPECT_NE(testing::commandOutput("xprop -root AT_SPI_BUS").find("unix:"), std::string::npos);
    EXPECT_NE(service.standardError().find("[velmo-computer-use] switched the session's accessibility status on"), std::string::npos)
        << service.standardError();
    EXPECT_NE(service.standardError().find("[velmo-computer-use] set the root window's AT_SPI_BUS property"), std::string::npos);

    // Once on, a later start changes nothing and says nothing.
    std::string again = directory / "again.sock";
    // The first service is still running, hence a second socket and log.
    ServiceProcess second(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", again}}, directory / "again.log");
    ASSERT_TRUE(testing::waitForSocket(again));
    EXPECT_EQ(second.standardError().find("switched"), std::string::npos) << second.standardError();
}

}  // namespace
}  // namespace velmo
