// The real service on the headless desktop, as a client sees it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "command_output.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::runCommand;
using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;

// Every test gets a directory, a socket and a service process of its own. Only the socket path is
// set for the service; DISPLAY is not taken away as it is in the start-up tests.
class ServiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath = directory / "run/service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a
        // service that listens.
        ASSERT_TRUE(testing::waitForSocket(socketPath)) << service->standardError();
    }

    // Uses a new connection, so it also holds after a test's own connection was closed. No answer
    // at all counts as not alive.
    bool serviceAlive() {
        SocketClient client(socketPath);
        auto response = client.request(testing::ping("alive"));
        return response && (*response)["ok"] == true;
    }

    TemporaryDirectory directory;
    std::string socketPath;
    // Declared last and so destroyed first, while the directory with its socket and log still
    // exists.
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ServiceProcessTest, pingOnTheDesktopIsTrustedForAccessibilityAndScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    SocketClient client(socketPath);
    auto response = client.request(testing::ping("desktop"));
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)["result"]["axTrust"], "trusted");
    EXPECT_EQ((*response)["result"]["screenRecordingTrust"], "trusted");
    EXPECT_EQ((*response)["diagnostics"]["axTrust"], "trusted");
    EXPECT_GE((*response)["result"]["uptimeSec"].get<double>(), 0.0);
}

TEST_F(ServiceProcessTest, survivesHostileNestingAndInvalidUTF8) {
    SocketClient client(socketPath);
    // Well-formed JSON nested 100,000 deep, which could exhaust the stack of a parser that
    // recurses without a limit.
    auto deep = client.request(std::string(100'000, '[') + std::string(100'000, ']'));
    ASSERT_TRUE(deep);
    EXPECT_EQ((*deep)["error"]["code"], "decode_failed");

    // Sent on the same connection: a decoding error must not close it. The JSON around the bad
    // bytes is sound, so only the encoding can be refused.
    auto invalid = client.request("{\"kind\":\"diagnostics.ping\",\"requestId\":\"\xc3\x28\xff\"}");
    ASSERT_TRUE(invalid);
    EXPECT_EQ((*invalid)["error"]["code"], "decode_failed");
    EXPECT_TRUE(serviceAlive());
}

TEST_F(ServiceProcessTest, aRefusedOversizedFrameIsLogged) {
    SocketClient client(socketPath);
    // Only a length, 0x7fffffff or 2147483647, and no body: the service must refuse on the length
    // alone.
    client.sendRaw("\x7f\xff\xff\xff");
    EXPECT_TRUE(client.closedByPeer());
    // The log is read once, so the line must be written before the connection closes.
    EXPECT_NE(service->standardError().find("[velmo-computer-use] framing error: payload too large 2147483647\n"), std::string::npos);
    EXPECT_TRUE(serviceAlive());
}

// The client exits with 0 for a successful answer, 1 for an error answer and 2 when it reaches no
// service.
TEST_F(ServiceProcessTest, commandLineClientExitsByOutcome) {
    std::string client = std::string(VELMO_CLIENT_BINARY) + " --socket '" + socketPath + "' ";
    auto ping = runCommand(client + "diagnostics.ping");
    EXPECT_EQ(ping.exitStatus, 0);
    EXPECT_NE(ping.output.find("\"serviceVersion\": \"0.1.0\""), std::string::npos) << ping.output;

    auto missingPayload = runCommand(client + "click_coordinate");
    EXPECT_EQ(missingPayload.exitStatus, 1);
    EXPECT_NE(missingPayload.output.find("missing_payload"), std::string::npos);

    auto withPayload = runCommand(client + "click_coordinate '{\"x\":1}'");
    EXPECT_EQ(withPayload.exitStatus, 1);
    EXPECT_NE(withPayload.output.find("decode_failed"), std::string::npos);

    auto unreachable = runCommand(std::string(VELMO_CLIENT_BINARY) + " --socket '" + (directory / "nothing.sock") + "' diagnostics.ping 2>/dev/null");
    EXPECT_EQ(unreachable.exitStatus, 2);
}

}  // namespace
}  // namespace velmo
