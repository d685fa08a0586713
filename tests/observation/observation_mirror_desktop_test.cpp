// Observations answered from the service's mirror of an application against
// observations read afresh, after scripted changes: a service with the
// mirror and one without (VELMO_OBSERVATION_MIRROR=off) observe the same
// window, and everything but the observation's own id must be equal.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "child_program.h"
#include "fifo_fixture.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ChildProgram;
using testing::ServiceProcess;
using testing::SocketClient;
using testing::TemporaryDirectory;

JSONValue observeOnce(const std::string& socket, pid_t pid) {
    SocketClient client(socket);
    client.sendFrame(R"({"kind":"observe_app_state","requestId":"m","payload":{"targetPid":)" + std::to_string(pid) +
                     R"(,"includeTextValues":true,"includeRelatedWindows":true}})");
    auto text = client.readFrame();
    return text ? readJSON(*text) : JSONValue();
}

class ObservationMirrorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        mirroredSocket = directory / "mirrored.sock";
        freshSocket = directory / "fresh.sock";
        mirrored = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", mirroredSocket}},
                                                    directory / "mirrored.log");
        fresh = std::make_unique<ServiceProcess>(
            VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", freshSocket}, {"VELMO_OBSERVATION_MIRROR", "off"}},
            directory / "fresh.log");
        ASSERT_TRUE(testing::waitForSocket(mirroredSocket));
        ASSERT_TRUE(testing::waitForSocket(freshSocket));
    }

    static JSONValue observe(const std::string& socket, pid_t pid) { return observeOnce(socket, pid); }

    // The observation without what names this one observation: its ids
    // and its related surfaces', which element ids carry too.
    static std::string comparable(const JSONValue& response) {
        if (!response.value("ok", false)) return writeJSON(response);
        std::string text = std::regex_replace(writeJSON(response["result"]), std::regex("\"stateId\":\"[^\"]*\""), "\"stateId\":\"ID\"");
        return std::regex_replace(text, std::regex("cu\\.el\\.v1:[^:\"]+:"), "cu.el.v1:ID:");
    }

    // Where two observations part, with some of what comes before.
    static std::string difference(const std::string& left, const std::string& right) {
        std::size_t at = 0;
        while (at < left.size() && at < right.size() && left[at] == right[at]) ++at;
        std::size_t from = at > 240 ? at - 240 : 0;
        return "\n  one:   ..." + left.substr(from, 400) + "\n  other: ..." + right.substr(from, 400);
    }

    // Equal to an observation read afresh just before and just after it: an
    // application still settling (the two fresh ones differ) is given
    // another moment.
    std::string expectSameAsFresh(pid_t pid, const std::string& what) {
        std::string unsettled;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string before = comparable(observe(freshSocket, pid));
            std::string fromMirror = comparable(observe(mirroredSocket, pid));
            std::string after = comparable(observe(freshSocket, pid));
            if (before != after) {
                unsettled = difference(before, after);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                continue;
            }
            EXPECT_EQ(fromMirror, before) << "after " << what << ": " << difference(fromMirror, before);
            ++compared;
            return fromMirror;
        }
        ADD_FAILURE() << "the application did not settle after " << what << ": " << unsettled;
        return {};
    }

    // GTK announced every change: the checks of kept nodes never found one
    // it kept quiet about (which would leave the mirror unused).
    void expectNoSilentChanges() {
        EXPECT_EQ(mirrored->standardError().find("without an event"), std::string::npos) << mirrored->standardError();
    }

    TemporaryDirectory directory;
    std::string mirroredSocket;
    std::string freshSocket;
    std::unique_ptr<ServiceProcess> mirrored;
    std::unique_ptr<ServiceProcess> fresh;
    int compared = 0;
};

// tests/fixtures/changing_fixture_app.py, driven through its FIFO.
struct ChangingFixture : testing::FifoFixture {
    explicit ChangingFixture(const TemporaryDirectory& directory)
        : FifoFixture(directory, std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/changing_fixture_app.py") {}
};

// Waits until the application shows up on the accessibility bus.
bool observable(const std::string& socket, pid_t pid) {
    return testing::eventually([&] { return observeOnce(socket, pid).value("ok", false); }, [](bool ok) { return ok; });
}

TEST_F(ObservationMirrorDesktopTest, everyScriptedChangeOfAGtkWindowReadsFromTheMirrorAsAfresh) {
    ChangingFixture fixture(directory);
    ASSERT_TRUE(observable(mirroredSocket, fixture.pid()));
    std::string last = expectSameAsFresh(fixture.pid(), "the first observation");
    const std::vector<std::string> changes{
        "type Ada",     "rename Status saved", "toggle",     "add-row",      "remove-row", "open-dialog", "close-dialog", "scroll",
        "hide-section", "show-section",        "disable",    "enable",       "move-window", "type  Lovelace", "toggle",
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(fixture.run(change)) << change;
        std::string changed = expectSameAsFresh(fixture.pid(), change);
        EXPECT_NE(changed, last) << change << " changed nothing";
        // Unchanged: answered from the mirror again.
        last = expectSameAsFresh(fixture.pid(), change + ", observed again");
    }
    EXPECT_EQ(compared, 2 * static_cast<int>(changes.size()) + 1);
    expectNoSilentChanges();
}

// A notebook's page switch moves the focus or takes it away, and GTK speaks
// of the page tabs only: an entry outside the notebook that held the focus
// reads unfocused afterwards without a word about it.
TEST_F(ObservationMirrorDesktopTest, theFocusAcrossNotebookPageSwitchesReadsFromTheMirrorAsAfresh) {
    ChangingFixture fixture(directory);
    ASSERT_TRUE(observable(mirroredSocket, fixture.pid()));
    expectSameAsFresh(fixture.pid(), "the first observation");
    const std::vector<std::string> changes{"focus-page-entry", "next-page", "next-page", "focus-entry", "next-page", "next-page"};
    for (const auto& change : changes) {
        ASSERT_TRUE(fixture.run(change)) << change;
        std::string changed = expectSameAsFresh(fixture.pid(), change);
        if (change.starts_with("focus")) {
            EXPECT_NE(changed.find("\"focused\":true"), std::string::npos) << change << " focused nothing";
        }
        expectSameAsFresh(fixture.pid(), change + ", observed again");
    }
    EXPECT_EQ(compared, 2 * static_cast<int>(changes.size()) + 1);
    expectNoSilentChanges();
}

// The first window gedit shows, and xdotool run against it.
class GeditWindow {
public:
    explicit GeditWindow(pid_t pid) : pid_(pid) {}

    bool run(const std::vector<std::string>& arguments) {
        // Keys go to the focused window: the window a person would have in front.
        std::string command = arguments.front() == "key" || arguments.front() == "type" ? "xdotool windowfocus --sync " + window() + " &&" : "";
        command += " xdotool";
        for (const auto& argument : arguments) command += " '" + (argument == "WINDOW" ? window() : argument) + "'";
        bool ran = std::system(command.c_str()) == 0;
        // What gedit does with a key is done on its next turns of the main loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return ran;
    }

private:
    std::string window() {
        if (window_.empty()) {
            std::string command = "xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) + " --class gedit | head -1";
            if (FILE* output = ::popen(command.c_str(), "r")) {
                char line[64] = {};
                if (std::fgets(line, sizeof line, output)) window_ = std::to_string(std::strtoul(line, nullptr, 10));
                ::pclose(output);
            }
        }
        return window_;
    }

    pid_t pid_;
    std::string window_;
};

TEST_F(ObservationMirrorDesktopTest, geditTypedIntoAndRearrangedReadsFromTheMirrorAsAfresh) {
    ChildProgram gedit({"gedit", "--new-window", "--standalone"});
    ASSERT_TRUE(observable(mirroredSocket, gedit.pid()));
    GeditWindow window(gedit.pid());
    ASSERT_TRUE(window.run({"windowactivate", "--sync", "WINDOW"}));
    std::string last = expectSameAsFresh(gedit.pid(), "the first observation");
    // Some keys reach gedit only when its focus is where a person's would
    // be; the changes that must show are marked.
    struct Change {
        const char* name;
        std::vector<std::string> xdotool;
        bool mustShow;
    };
    const std::vector<Change> changes{
        {"one typed character", {"type", "x"}, true},
        {"a typed line", {"type", "--delay", "20", "Hello, mirror"}, true},
        {"a new document", {"key", "ctrl+n"}, true},
        {"the new document closed", {"key", "ctrl+w"}, false},
        {"the search bar", {"key", "ctrl+f"}, false},
        {"the search bar closed", {"key", "Escape"}, false},
        {"the save dialog", {"key", "ctrl+shift+s"}, true},
        {"the save dialog closed", {"key", "Escape"}, true},
        {"the window moved", {"windowmove", "WINDOW", "120", "90"}, true},
        {"the window resized", {"windowsize", "WINDOW", "700", "500"}, true},
    };
    for (const auto& change : changes) {
        ASSERT_TRUE(window.run(change.xdotool)) << change.name;
        // A slow machine shows a dialog later than a fast one.
        if (change.mustShow) {
            testing::eventually([&] { return comparable(observe(freshSocket, gedit.pid())); }, [&](const std::string& now) { return now != last; },
                                std::chrono::seconds(10));
        }
        std::string changed = expectSameAsFresh(gedit.pid(), change.name);
        if (change.mustShow) {
            EXPECT_NE(changed, last) << change.name << " changed nothing";
        }
        last = expectSameAsFresh(gedit.pid(), std::string(change.name) + ", observed again");
    }
    EXPECT_EQ(compared, 2 * static_cast<int>(changes.size()) + 1);
    expectNoSilentChanges();
}

}  // namespace
}  // namespace velmo
