// The service binary showing its test window on the headless desktop.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "child_program.h"
#include "command_output.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;
using testing::ChildProgram;
using testing::eventually;

// Starts the real service binary, asks it over its socket to open the harness window, and checks
// the outcome from outside with X11 command-line tools. Each request uses a new connection, and
// the service process lives for one test. The window manager works on its own schedule, so window
// state and focus are polled with eventually() and not read once. Three tests need a display; the
// last takes it away and expects an error answer from a service that keeps running.
const std::string harnessTitle = "Velmo Computer Use Harness";

using testing::commandOutput;

// Strips the end only. Output made up of line ends becomes empty, which the helpers below use to
// mean "not found".
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Gives the id in the hexadecimal form xwininfo prints, which askWindowManagerToClose parses in
// base 16, or an empty string if no window has the title. The title stands between single quotes
// in the shell command, so it must not contain one.
std::string windowIdNamed(const std::string& title) {
    return trimmed(commandOutput("xwininfo -name '" + title + "' 2>/dev/null | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'"));
}

// A window that no longer exists gives an empty string, not "IsUnMapped", so callers can tell a
// hidden window from a destroyed one.
std::string mapState(const std::string& window) {
    return trimmed(commandOutput("xwininfo -id " + window + " 2>/dev/null | sed -n 's/.*Map State: //p'"));
}

// Takes two steps, since the root window names the active window and that window names its
// process. Without an active window it stops early, as the second command would have no id to ask
// about.
std::string activeWindowPid() {
    std::string active = trimmed(commandOutput("xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \\(0x[0-9a-f]*\\).*/\\1/p'"));
    if (active.empty()) return {};
    return trimmed(commandOutput("xprop -id " + active + " _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p'"));
}

// What the window manager does for a click on the close button: EWMH
// _NET_CLOSE_WINDOW, which it turns into WM_DELETE_WINDOW for the client.
void askWindowManagerToClose(const std::string& window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_CLOSE_WINDOW";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(std::stoul(window, nullptr, 16));
    message.type = atom->atom;
    message.data.data32[1] = 2;  // from a pager
    std::free(atom);
    // Checked, and its answer awaited: the X server drops what a client sent
    // just before it disconnected when it sees the hang-up first, which a
    // fast client on a machine with many cores makes the common case.
    auto cookie = xcb_send_event_checked(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                         reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(connection);
}

// Without a reply this returns a null value, so tests check is_object() before reading fields. The
// id is put into the JSON unescaped and has to be plain text.
JSONValue openHarness(const std::string& socketPath, const std::string& requestId) {
    SocketClient client(socketPath);
    auto response = client.request(R"({"kind":"open_gui_harness","requestId":")" + requestId + "\"}");
    return response ? *response : JSONValue();
}

class OpenGuiHarnessServiceTest : public ::testing::Test {
protected:
    // An entry without a value, such as DISPLAY in the last test, takes that variable away from
    // the service. emplace does not overwrite, so a socket path passed in by the caller would
    // stay. Waiting for the socket keeps the first request from arriving before the service
    // listens.
    void start(ServiceProcess::Environment environment) {
        socketPath = directory / "run/service.sock";
        environment.emplace("VELMO_COMPUTER_USE_SOCK", socketPath);
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, environment, directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath)) << service->standardError();
    }

    bool serviceAlive() {
        SocketClient client(socketPath);
        auto response = client.request(testing::ping("alive"));
        return response && (*response)["ok"] == true;
    }

    // Declared before the service so that it is destroyed after it: the socket and the log lie in
    // this directory while the process runs.
    TemporaryDirectory directory;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(OpenGuiHarnessServiceTest, showsTheHarnessWindowOfTheServiceProcess) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    start({});
    JSONValue response = openHarness(socketPath, "harness-1");
    ASSERT_TRUE(response.is_object()) << service->standardError();

    std::string tree = commandOutput("xwininfo -root -tree");
    EXPECT_NE(tree.find('"' + harnessTitle + '"'), std::string::npos) << tree;
    std::string pid = commandOutput("xprop -name '" + harnessTitle + "' _NET_WM_PID");
    // Compares the complete xprop line, so the window has to carry the pid of the service process
    // itself and not that of a helper.
    EXPECT_EQ(pid, "_NET_WM_PID(CARDINAL) = " + std::to_string(service->pid()) + "\n");

    ASSERT_EQ(response["ok"], true) << response.dump();
    const JSONValue& result = response["result"];
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["strategy"], "native_appkit_harness");
    EXPECT_EQ(result["app"]["pid"], service->pid());
    EXPECT_EQ(result["window"]["title"], harnessTitle);
    EXPECT_EQ(result["verified"], true);
}

TEST_F(OpenGuiHarnessServiceTest, aSecondOpenShowsTheSameWindowAgainAfterItWasClosed) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    start({});
    ASSERT_TRUE(openHarness(socketPath, "first").is_object());
    std::string window = windowIdNamed(harnessTitle);
    ASSERT_FALSE(window.empty());
    // The window manager maps the window after the open has answered.
    ASSERT_EQ(eventually([&] { return mapState(window); }, [](const std::string& state) { return state == "IsViewable"; }), "IsViewable");

    askWindowManagerToClose(window);
    EXPECT_EQ(eventually([&] { return mapState(window); }, [](const std::string& state) { return state == "IsUnMapped"; }), "IsUnMapped");

    ASSERT_TRUE(openHarness(socketPath, "second").is_object());
    EXPECT_EQ(windowIdNamed(harnessTitle), window);
    EXPECT_EQ(eventually([&] { return mapState(window); }, [](const std::string& state) { return state == "IsViewable"; }), "IsViewable");
    EXPECT_TRUE(serviceAlive());
}

TEST_F(OpenGuiHarnessServiceTest, openingAgainBringsTheHarnessInFrontOfAnotherApplication) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    start({});
    ASSERT_TRUE(openHarness(socketPath, "first").is_object());
    // --standalone keeps gedit from handing the window to an instance that is already running,
    // whose pid would not match this child.
    ChildProgram gedit({"gedit", "--standalone", "--new-window"});
    // The harness has to lose the front first, or the check at the end would pass without the
    // second open doing anything.
    ASSERT_EQ(eventually(activeWindowPid, [&](const std::string& pid) { return pid == std::to_string(gedit.pid()); }), std::to_string(gedit.pid()));

    // NOTE: A program that has just started presents its window once more
    // when it has finished loading and takes the focus back from what came
    // to the front in between, so a lost opening is asked for again.
    const std::string servicePid = std::to_string(service->pid());
    std::string frontmost;
    // Makes up to three requests and waits at most five seconds after each. The loop ends once the
    // service's pid is in front, and the final check reports the last pid seen.
    for (int attempt = 0; attempt < 3 && frontmost != servicePid; ++attempt) {
        ASSERT_TRUE(openHarness(socketPath, "again-" + std::to_string(attempt)).is_object());
        frontmost = eventually(activeWindowPid, [&](const std::string& pid) { return pid == servicePid; }, std::chrono::seconds(5));
    }
    EXPECT_EQ(frontmost, servicePid);
}

TEST_F(OpenGuiHarnessServiceTest, withoutADisplayAnswersWindowMissingAndKeepsServing) {
    start({{"DISPLAY", std::nullopt}});
    JSONValue response = openHarness(socketPath, "headless");
    ASSERT_TRUE(response.is_object()) << service->standardError();
    EXPECT_EQ(response["ok"], false);
    EXPECT_EQ(response["error"]["code"], "os_event_failed");
    // The code is a general one, so the actual reason is looked for in the message text. The ping
    // afterwards uses a new connection and shows that the failed open did not end the service.
    EXPECT_NE(response["error"]["message"].get<std::string>().find("window_missing"), std::string::npos) << response.dump();
    EXPECT_TRUE(serviceAlive());
}

}  // namespace
}  // namespace velmo
