// The real service binary when its surroundings turn hostile: a socket
// directory somebody else controls, a second instance on a live socket, a
// display that goes away.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "child_program.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;
using testing::TemporaryDirectory;

constexpr int listenerFailedStatus = 73;

TEST(ServiceHardening, aSocketDirectoryOthersMayWriteIsRefusedAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    TemporaryDirectory directory;
    std::string shared = directory / "velmo-shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", shared + "/computer-use.sock"}, {"DISPLAY", std::nullopt}},
                           directory / "stderr.log");
    auto outcome = service.waitForExit();
    EXPECT_EQ(outcome.exitStatus, listenerFailedStatus);
    EXPECT_NE(outcome.standardError.find("is owned by another user (uid 65534)"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(std::filesystem::exists(shared + "/computer-use.sock"));
}

TEST(ServiceHardening, aSecondInstanceLeavesTheFirstOneItsSocket) {
    TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess first(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", std::nullopt}}, directory / "first.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath));
    ServiceProcess second(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", std::nullopt}}, directory / "second.log");
    auto outcome = second.waitForExit();
    EXPECT_EQ(outcome.exitStatus, listenerFailedStatus);
    EXPECT_NE(outcome.standardError.find("already listening"), std::string::npos) << outcome.standardError;
    testing::SocketClient client(socketPath);
    auto answer = client.request(testing::ping("first-still"));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["requestId"], "first-still");
}

// An X server of the test's own, which it can take away.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& directory) {
        std::string displayFile = directory + "/display";
        server_ = std::make_unique<testing::ChildProgram>(
            std::vector<std::string>{"sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>'" + displayFile + "'"});
        number_ = testing::eventually(
            [&] {
                std::ifstream file(displayFile);
                std::string number;
                file >> number;
                return number;
            },
            [](const std::string& number) { return !number.empty(); }, std::chrono::seconds(20));
    }
    std::string name() const { return ":" + number_; }
    void takeAway() { server_.reset(); }

private:
    std::unique_ptr<testing::ChildProgram> server_;
    std::string number_;
};

TEST(ServiceHardening, losingTheDisplayIsLoggedAndTheSocketRemoved) {
    TemporaryDirectory directory;
    PrivateDisplay display(directory.path());
    ASSERT_NE(display.name(), ":");
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", display.name()}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    display.takeAway();
    auto outcome = service.waitForExit(std::chrono::seconds(20));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find("[velmo-computer-use] lost the X display; exiting"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

}  // namespace
}  // namespace velmo
