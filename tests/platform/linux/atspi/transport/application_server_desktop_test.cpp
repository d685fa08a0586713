// An application that answers GetApplicationBusAddress with an address of
// its choosing, against the real service: whatever it names, the service
// runs nothing, reaches no host and reads it through the bus instead.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_program.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "tcp_listener.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ChildProgram;
using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;

bool recordSays(const std::string& path, const std::string& line) {
    std::ifstream file(path);
    for (std::string text; std::getline(file, text);) {
        if (text == line) return true;
    }
    return false;
}

class ApplicationServerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        socket = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socket}},
                                                   directory / "service.log");
        ASSERT_TRUE(testing::waitForSocket(socket));
    }

    // The fake application, offering the address, once it is in the registry.
    std::unique_ptr<ChildProgram> offering(const std::string& address) {
        record = directory / ("record-" + std::to_string(++applications));
        auto application = std::make_unique<ChildProgram>(
            std::vector<std::string>{"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/fake_accessible_app.py", record, address});
        EXPECT_TRUE(testing::eventually([&] { return recordSays(record, "ready"); }, [](bool ready) { return ready; }));
        return application;
    }

    JSONValue observe(pid_t pid) {
        SocketClient client(socket);
        client.sendFrame(R"({"kind":"observe_app_state","requestId":"s","payload":{"targetPid":)" + std::to_string(pid) + "}}");
        auto text = client.readFrame();
        return text ? readJSON(*text) : JSONValue();
    }

    TemporaryDirectory directory;
    std::string socket;
    std::string record;
    int applications = 0;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(ApplicationServerDesktopTest, anAddressThatRunsAProgramOrReachesAHostIsNeverUsedAndTheApplicationIsReadThroughTheBus) {
    testing::TcpListener tcp;
    const std::string marker = directory / "ran";
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(session, nullptr);
    const std::string addresses[] = {
        "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + marker,
        "tcp:host=127.0.0.1,port=" + std::to_string(tcp.port()),
        "autolaunch:",
        // A local socket, but the session bus's: another process listens there.
        session,
    };
    for (const auto& address : addresses) {
        auto application = offering(address);
        for (int observation = 0; observation < 3; ++observation) {
            JSONValue answer = observe(application->pid());
            EXPECT_EQ(answer.value("ok", false), true) << address << ": " << writeJSON(answer);
            if (answer.value("ok", false)) {
                EXPECT_EQ(answer["result"]["window"]["title"], "Fake Accessible Window") << address;
            }
        }
        EXPECT_TRUE(recordSays(record, "call Application.GetApplicationBusAddress /org/a11y/atspi/accessible/root")) << address;
        EXPECT_FALSE(std::filesystem::exists(marker)) << address;
        EXPECT_FALSE(tcp.anybodyCame()) << address;
    }
    EXPECT_NE(service->standardError().find("offered a server that is not a local socket of its own"), std::string::npos) << service->standardError();
}

}  // namespace
}  // namespace velmo
