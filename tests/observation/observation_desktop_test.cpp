// Observation by the real service on the headless desktop: a GTK fixture of
// our own for the rules that need a known window, and gedit, which no one
// here wrote.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "child_program.h"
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

// Handed to the fixture as its argument and then searched for in the answers and in the service's
// log, so it has to be a string that would not turn up there by chance.
constexpr const char* secret = "sentinel-9f3b27c1-secret";

// Gives each test a service process of its own, listening on a socket in a fresh temporary
// directory. Requests go through request, which keeps nothing, or through observe, which also
// keeps the answer's text so that a test can search everything it was told.
class ObservationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        socketPath = directory / "service.sock";
        service = std::make_unique<ServiceProcess>(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}},
                                                   directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
    }

    // Opens a new connection for each request and returns the raw answer, or an empty string when
    // none came. The payload is pasted in as it stands and must already be valid JSON. It changes
    // no member, which lets the burst test call it from several threads at once.
    std::string request(const std::string& kind, const std::string& payload) {
        SocketClient client(socketPath);
        client.sendFrame(R"({"kind":")" + kind + R"(","requestId":"t","payload":)" + payload + "}");
        return client.readFrame().value_or("");
    }

    // Appends the raw text to responses before parsing it, so that a later search also covers
    // fields no test looks at. The append is not locked, so this belongs on the test's own thread.
    JSONValue observe(const std::string& payload) {
        std::string text = request("observe_app_state", payload);
        responses += text;
        return text.empty() ? JSONValue() : readJSON(text);
    }

    // Observes until the application shows up on the accessibility bus.
    JSONValue observeWhenReady(const std::string& payload) {
        return testing::eventually([&] { return observe(payload); }, [](const JSONValue& response) { return response.value("ok", false); });
    }

    // Declared before the service, so it is destroyed after it: the socket and the log keep their
    // directory until the process object is gone.
    TemporaryDirectory directory;
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    std::string responses;
};

void collect(const JSONValue& elements, std::vector<JSONValue>& into) {
    for (const auto& element : elements) {
        into.push_back(element);
        collect(element["children"], into);
    }
}

// Lists the whole tree in one vector, a parent before its children. The elements are copies that
// still carry their own children, so the result does not depend on the answer it came from.
std::vector<JSONValue> flatten(const JSONValue& result) {
    std::vector<JSONValue> elements;
    collect(result["elements"], elements);
    return elements;
}

// Returns the first match in tree order, or null. The pointer leads into the caller's vector and
// is good only while that vector lives unchanged. An element without a label compares as an empty
// one.
const JSONValue* findByLabel(const std::vector<JSONValue>& elements, const std::string& label) {
    for (const auto& element : elements) {
        if (element.value("label", "") == label) return &element;
    }
    return nullptr;
}

TEST_F(ObservationDesktopTest, aPasswordEntryIsRedactedAndItsSecretAppearsNowhere) {
    ChildProgram fixture({VELMO_GTK_FIXTURE, secret});
    // Text values are asked for explicitly, so the password has to be withheld even from a client
    // that wants values.
    std::string payload = R"({"targetPid":)" + std::to_string(fixture.pid()) + R"(,"windowTitle":"Velmo Fixture Main","includeTextValues":true,"includeRelatedWindows":true})";
    JSONValue response = observeWhenReady(payload);
    ASSERT_EQ(response["ok"], true) << response.dump();
    auto elements = flatten(response["result"]);

    // Its accessible name mentions a password, so it has no label either.
    auto password = std::find_if(elements.begin(), elements.end(), [](const JSONValue& element) { return element["role"] == "AXSecureTextField"; });
    ASSERT_NE(password, elements.end());
    EXPECT_FALSE(password->contains("label"));
    EXPECT_EQ((*password)["valueSummary"], "redacted");
    // The counterpart to the password: an ordinary entry in the same answer keeps its label and
    // its value, which shows that redaction is not simply applied to all text.
    const JSONValue* notes = findByLabel(elements, "Fixture Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ((*notes)["role"], "AXTextField");
    EXPECT_EQ((*notes)["valueSummary"], "short note");
    EXPECT_NE(findByLabel(elements, "Plain fixture label"), nullptr);

    // Asks once more with neither a title nor text values, so that the search below also covers
    // the answer to a plain request.
    observe(R"({"targetPid":)" + std::to_string(fixture.pid()) + "}");
    EXPECT_EQ(responses.find(secret), std::string::npos);
    EXPECT_EQ(responses.find("token="), std::string::npos);
    EXPECT_EQ(service->standardError().find(secret), std::string::npos);
}

TEST_F(ObservationDesktopTest, aFloatingPaletteIsReportedAsARelatedSurface) {
    ChildProgram fixture({VELMO_GTK_FIXTURE, secret});
    std::string payload = R"({"targetPid":)" + std::to_string(fixture.pid()) + R"(,"windowTitle":"Velmo Fixture Main","includeRelatedWindows":true})";
    // Waits for more than a successful answer, because the main window can be observable before
    // the palette is. Without the second condition the size check below could run too early.
    JSONValue response = testing::eventually([&] { return observe(payload); },
                                              [](const JSONValue& answer) { return answer.value("ok", false) && !answer["result"]["relatedWindows"].empty(); });
    ASSERT_EQ(response["ok"], true) << response.dump();
    const JSONValue& related = response["result"]["relatedWindows"];
    ASSERT_EQ(related.size(), 1u) << related.dump();
    EXPECT_EQ(related[0]["kind"], "palette");
    EXPECT_EQ(related[0]["title"], "Format Palette");
    EXPECT_EQ(related[0]["ownerPid"], fixture.pid());
    auto paletteElements = flatten(related[0]);
    ASSERT_NE(findByLabel(paletteElements, "Bold"), nullptr);
    // Elements of a related window carry that origin in their ids, which sets them apart from
    // elements of the main window.
    EXPECT_NE(findByLabel(paletteElements, "Bold")->at("elementId").get<std::string>().find(":/related/"), std::string::npos);
}

TEST_F(ObservationDesktopTest, geditIsFoundByNameDesktopEntryAndPidWithAStableSignature) {
    // Standalone keeps gedit from handing the new window to an instance that is already running,
    // so the window belongs to the process started here.
    ChildProgram gedit({"gedit", "--new-window", "--standalone"});
    JSONValue byName = observeWhenReady(R"({"appName":"gedit"})");
    ASSERT_EQ(byName["ok"], true) << byName.dump();
    std::string signature = byName["result"]["windowSignature"];
    EXPECT_EQ(byName["result"]["app"]["bundleId"], "org.gnome.gedit");
    EXPECT_GT(byName["result"]["redaction"]["elementsVisited"].get<int>(), 100);

    JSONValue byBundle = observe(R"({"bundleId":"org.gnome.gedit"})");
    EXPECT_EQ(byBundle["result"]["windowSignature"], signature);
    int pid = byName["result"]["app"]["pid"];
    // Sends back the signature from the first observation as a condition. The answer must still be
    // ok, now that the application is addressed by the pid the service itself reported.
    JSONValue byPid = observe(R"({"targetPid":)" + std::to_string(pid) + R"(,"expectedWindowSignature":")" + signature + "\"}");
    EXPECT_EQ(byPid["ok"], true) << byPid.dump();
    // The signature names the window and stays the same, while the state id names one observation
    // and has to differ between two of them.
    EXPECT_NE(byPid["result"]["stateId"], byName["result"]["stateId"]);
}

TEST_F(ObservationDesktopTest, aStoppedApplicationCostsABoundedObservationWhileOthersAreServed) {
    ChildProgram fixture({VELMO_GTK_FIXTURE, secret});
    std::string payload = R"({"targetPid":)" + std::to_string(fixture.pid()) + "}";
    ASSERT_EQ(observeWhenReady(payload)["ok"], true);

    // Stopped before the request, so that every read the observation makes
    // waits for an application that never answers.
    ::kill(fixture.pid(), SIGSTOP);
    SocketClient observer(socketPath);
    // The receive timeout of the socket, in seconds and microseconds. It bounds the wait for the
    // stopped application's answer to a minute, so a service that hangs fails the test instead of
    // blocking it.
    timeval patience{60, 0};
    ::setsockopt(observer.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    observer.sendFrame(R"({"kind":"observe_app_state","requestId":"stopped","payload":)" + payload + "}");
    // The ping may be sent only once the service has taken the observation request off the socket.
    // Otherwise the ping could be answered first simply because the observation had not begun.
    ASSERT_TRUE(testing::eventually([&] { return observer.sentBytesAllRead(); }, [](bool read) { return read; }, std::chrono::seconds(10)))
        << "the service never read the observation request";
    // Reads on a thread of its own, which leaves this one free to send the ping while the
    // observation is pending.
    auto stopped = std::async(std::launch::async, [&] { return observer.readFrame(); });

    SocketClient other(socketPath);
    auto ping = other.request(testing::ping("meanwhile"));
    ASSERT_TRUE(ping);
    EXPECT_EQ((*ping)["ok"], true);
    // A wait of zero seconds only looks. Timeout here means that the observation was still
    // unanswered when the ping's answer arrived, so the two were served side by side.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the ping was answered only after the observation";

    auto answer = stopped.get();
    ::kill(fixture.pid(), SIGCONT);
    ASSERT_TRUE(answer) << "the observation of a stopped application never answered";
    JSONValue response = readJSON(*answer);
    // Only the request id is checked: an error is as good an answer as a result, as long as one
    // comes.
    EXPECT_EQ(response["requestId"], "stopped");
}

// Counts the entries of /proc/<pid>/fd, leaving out "." and "..". A directory that cannot be
// opened gives 0.
long openDescriptors(pid_t pid) {
    long count = 0;
    if (DIR* listing = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
        ::closedir(listing);
    }
    return count;
}

// The count once the service has closed what its clients left (it closes a
// client's socket when it reads the end): two looks in a row agree.
long settledDescriptors(pid_t pid) {
    // No count is ever -1, so the first look cannot agree with anything and at least two are made.
    long previous = -1;
    return testing::eventually(
        [&] {
            long count = openDescriptors(pid);
            // After the swap previous holds the new count and count the one before it. Looks of
            // 14, 12 and 12 compare 14 with -1, 12 with 14 and 12 with 12, and only the third
            // agrees. If none agrees within ten seconds the function returns -1.
            std::swap(previous, count);
            return count == previous;
        },
        [](bool same) { return same; }, std::chrono::seconds(10)) ? previous : -1;
}

// Every observation in flight needs a connection of its own to the
// application and to the bus; once a burst is over only a few stay, and none
// to an application that quit.
TEST_F(ObservationDesktopTest, connectionsOpenedForABurstAreReleasedWhenItIsOverAndWhenTheApplicationQuits) {
    constexpr int clients = 12;
    constexpr int observationsEach = 3;
    auto fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK_FIXTURE, secret});
    std::string payload = R"({"targetPid":)" + std::to_string(fixture->pid()) + "}";
    ASSERT_EQ(observeWhenReady(payload)["ok"], true);
    // The first observation reads through the bus; the second is the first on the application's own connection.
    ASSERT_EQ(readJSON(request("observe_app_state", payload))["ok"], true);
    // One observation at a time leaves one idle connection to the application and one to the bus.
    long baseline = settledDescriptors(service->pid());

    std::atomic<int> answered{0};
    std::vector<std::thread> burst;
    for (int client = 0; client < clients; ++client) {
        burst.emplace_back([&] {
            for (int turn = 0; turn < observationsEach; ++turn) answered += readJSON(request("observe_app_state", payload)).value("ok", false);
        });
    }
    for (auto& thread : burst) thread.join();
    EXPECT_EQ(answered, clients * observationsEach);
    // The service may take a while to close what it no longer needs.
    auto descriptorsOnceAtMost = [&](long bound) {
        return testing::eventually([&] { return openDescriptors(service->pid()); }, [&](long count) { return count <= bound; }, std::chrono::seconds(30));
    };
    // A burst leaves at most one more idle connection to each.
    EXPECT_LE(descriptorsOnceAtMost(baseline + 2), baseline + 2);

    // The quitter's connections are closed; its successor has one of its own.
    fixture.reset();
    ChildProgram successor({VELMO_GTK_FIXTURE, secret});
    ASSERT_EQ(observeWhenReady(R"({"targetPid":)" + std::to_string(successor.pid()) + "}")["ok"], true);
    EXPECT_LE(descriptorsOnceAtMost(baseline + 1), baseline + 1);
}

TEST_F(ObservationDesktopTest, observingTheServiceByTheHarnessTitleOpensAndListsTheHarness) {
    // The service is asked to observe its own process. The title is written in lower case although
    // the window's is not, so the match has to ignore case.
    std::string payload = R"({"targetPid":)" + std::to_string(service->pid()) + R"(,"windowTitle":"velmo computer use harness"})";
    JSONValue response = observeWhenReady(payload);
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(response["result"]["window"]["title"], "Velmo Computer Use Harness");
    auto elements = flatten(response["result"]);
    // Besides the controls this lists the state labels at their starting values, such as a count
    // of 0 and a closed modal, so it holds only for a harness nobody has used yet.
    for (const char* label : {"Press harness button", "Open harness modal", "Confirm modal", "Choose Blue", "WebView counter", "Harness Text Input",
                              "button count 0", "modal=closed", "color=none", "web counter 0", "text=empty"}) {
        EXPECT_NE(findByLabel(elements, label), nullptr) << label;
    }
    for (int row = 1; row <= 18; ++row) {
        std::string label = "Harness scroll row " + std::to_string(row);
        EXPECT_NE(findByLabel(elements, label), nullptr) << label;
    }
    const JSONValue* button = findByLabel(elements, "Press harness button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ((*button)["role"], "AXButton");
    // Compares the whole list, so an additional action would fail as well as a missing one.
    EXPECT_EQ((*button)["actions"], readJSON(R"(["press"])"));
    EXPECT_EQ((*findByLabel(elements, "Harness Text Input"))["role"], "AXTextField");

    JSONValue byPid = observe(R"({"targetPid":)" + std::to_string(service->pid()) + "}");
    ASSERT_EQ(byPid["ok"], true) << byPid.dump();
    // With the harness open, the pid alone has to lead to the same window as the title did.
    EXPECT_EQ(byPid["result"]["windowSignature"], response["result"]["windowSignature"]);
}

}  // namespace
}  // namespace velmo
