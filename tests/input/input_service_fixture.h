/*
 * Brings up two programs for a test: the fixture window, which logs incoming events to a file, and
 * the service, which is driven over a socket. SetUp waits until the window is drawn and focused
 * before it starts the service, so input sent by a test has a place to land. Tests send through
 * request() and check the outcome in record, not just in the service's answer.
 */
#pragma once

// The real service binary and the input fixture's window on the headless
// desktop, with a client for the service's socket.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "child_program.h"
#include "input/input_fixture_record.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo::testing {

class InputServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_INPUT_FIXTURE, record.path()});
        auto shown = record.origin();
        ASSERT_TRUE(shown) << "the fixture never showed its window";
        origin = *shown;
        // Being drawn does not mean having the keyboard focus, and keys sent before this line
        // appears could go elsewhere.
        ASSERT_TRUE(record.eventuallyContains("focused"));
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(waitForSocket(socketPath));
    }

    JSONValue request(const std::string& kind, const std::string& payload) {
        SocketClient client(socketPath);
        client.sendFrame(R"({"kind":")" + kind + R"(","requestId":"r","payload":)" + payload + "}");
        std::string response = client.readFrame().value_or("");
        return response.empty() ? JSONValue() : readJSON(response);
    }

    // Counts whole matching lines at this moment without waiting, so a test for absence must first
    // wait for some later event.
    std::size_t countOf(const std::string& line) const {
        auto lines = record.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    TemporaryDirectory directory;
    // Built from directory, so it must stay declared after it.
    InputFixtureRecord record{directory / "record"};
    std::unique_ptr<ChildProgram> fixture;
    std::pair<int, int> origin;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
};

}  // namespace velmo::testing
