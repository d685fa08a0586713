// Finding, starting and fronting applications through the service binary on
// the headless desktop, with application folders of the test's own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "child_program.h"
#include "command_output.h"
#include "input/input_fixture_record.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;

// Runs the service binary on the headless desktop and judges its application requests by the JSON
// answers that come back over a socket. The fixture fills a private data folder with desktop
// entries, starts the service with its data home pointing there and waits for the socket, so a
// test body begins with a service that is reachable. Tests send through request(), filter the
// inventory with listed() and pass launch answers to remember(), whose list of pids TearDown
// signals. The entries, the socket and the error log share one temporary directory, which has to
// outlive the service.
const std::string geditEntry = "/usr/share/applications/org.gnome.gedit.desktop";

// gtest builds a new fixture for each test, so entries written by one test and the state of its
// service do not reach the next. Launched applications can outlive a test, which is why their pids
// are collected.
class AppControlServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so without a display no service
        // is started. TearDown still runs, with nothing in launched.
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        // Creates the missing parents too. It has to come before the first writeEntry, because
        // opening an ofstream does not create folders.
        std::filesystem::create_directories(applications() / "nested");
        // The program gets the record's path as its argument; the launch test later looks for
        // "shown" in that record.
        writeEntry("velmo-test-viewer.desktop", "Name=Velmo Test Viewer\nExec=" + std::string(VELMO_ELEMENT_FIXTURE) + " " + record.path() + "\n");
        // This entry and the two after it are well formed and share the same Exec. Each has one
        // trait that should keep it out of the inventory: Hidden, NoDisplay, or lying below the
        // top level.
        writeEntry("velmo-hidden.desktop", "Name=Velmo Hidden\nExec=true\nHidden=true\n");
        writeEntry("velmo-nodisplay.desktop", "Name=Velmo No Display\nExec=true\nNoDisplay=true\n");
        writeEntry("nested/velmo-nested.desktop", "Name=Velmo Nested\nExec=true\n");
        socketPath = directory / "service.sock";
        // The service looks for entries in the applications folder under XDG_DATA_HOME.
        // applications() builds its path from the same "data" directory, so the two must change
        // together.
        service = std::make_unique<ServiceProcess>(
            VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"XDG_DATA_HOME", std::string(directory / "data")}},
            directory / "stderr.log");
        ASSERT_TRUE(testing::waitForSocket(socketPath));
    }

    // Runs while the service and the folder still exist, as the members are destroyed afterwards.
    // The signal is sent without waiting for the processes to end.
    void TearDown() override {
        // What the service launched belongs to the user's session, not to
        // the test's process group.
        for (pid_t pid : launched) ::kill(pid, SIGTERM);
    }

    std::filesystem::path applications() const { return std::filesystem::path(directory / "data") / "applications"; }

    // Adds the group header and the type, so the body holds just the remaining key lines, each
    // ended by a newline. The temporary stream closes at the end of the statement, so the file is
    // complete before the next request is sent.
    void writeEntry(const std::string& name, const std::string& body) {
        std::ofstream(applications() / name) << "[Desktop Entry]\nType=Application\n" << body;
    }

    JSONValue request(const std::string& kind, const JSONValue& payload = JSONValue()) { return testing::requestOf(socketPath, kind, payload); }

    // Asks the service anew on each call and filters on the test's side. A failed answer is
    // recorded with EXPECT because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    std::vector<JSONValue> listed(const std::function<bool(const JSONValue&)>& wanted) {
        JSONValue answer = request("list_apps");
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        std::vector<JSONValue> found;
        for (const auto& app : answer["result"]["apps"]) {
            if (wanted(app)) found.push_back(app);
        }
        return found;
    }

    pid_t remember(const JSONValue& answer) {
        pid_t pid = answer["result"]["app"].value("pid", 0);
        // An answer without a pid gives 0 here, and that must not be stored: kill(0, SIGTERM)
        // would signal the test's own process group.
        if (pid > 0) launched.push_back(pid);
        return pid;
    }

    // Members are destroyed in reverse order, so the service goes before the directory that holds
    // its socket and log. The record takes its path from the directory and must be declared after
    // it.
    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    std::string socketPath;
    std::unique_ptr<ServiceProcess> service;
    std::vector<pid_t> launched;
};

// A field of a successful answer, as text; empty otherwise (never indexes
// an answer that lacks it).
std::string resultText(const JSONValue& answer, const std::string& key) {
    // Polling passes error answers through here as well. One without a result gives an empty text,
    // which differs from the awaited strategy, so the poll goes on.
    if (!answer.is_object() || !answer.contains("result") || !answer["result"].contains(key) || !answer["result"][key].is_string()) return "";
    return answer["result"][key].get<std::string>();
}

// The number gedit gives a new document is left open: "Untitled Document 1 - gedit" and "Untitled
// Document 2 - gedit" both match. A title that is not a string, such as null, counts as no match.
bool isGeditDocumentTitle(const JSONValue& title) {
    std::string text = title.is_string() ? title.get<std::string>() : "";
    return text.starts_with("Untitled Document ") && text.ends_with(" - gedit");
}

auto withBundleId(const std::string& id) {
    // The id is captured by copy, so the predicate stays valid after a temporary string passed by
    // the caller is gone.
    return [id](const JSONValue& app) { return app.value("bundleId", "") == id; };
}

TEST_F(AppControlServiceTest, theInventoryReadsTheTopLevelOfTheFoldersAndSkipsHiddenEntries) {
    // The bundle id is the entry's file name without ".desktop", not its Name.
    auto viewer = listed(withBundleId("velmo-test-viewer"));
    ASSERT_EQ(viewer.size(), 1u);
    EXPECT_EQ(viewer[0]["name"], "Velmo Test Viewer");
    EXPECT_EQ(viewer[0]["path"], (applications() / "velmo-test-viewer.desktop").string());
    EXPECT_EQ(viewer[0]["running"], false);
    // An application that is not running has no pid key at all, rather than a pid of 0.
    EXPECT_FALSE(viewer[0].contains("pid"));
    for (const std::string id : {"velmo-hidden", "velmo-nodisplay", "velmo-nested"}) EXPECT_TRUE(listed(withBundleId(id)).empty()) << id;
    auto names = listed([](const JSONValue&) { return true; });
    // Compares neighbours without regard to case, starting at 1 so that index - 1 exists. Equal
    // names are allowed.
    for (std::size_t index = 1; index < names.size(); ++index) {
        EXPECT_LE(::strcasecmp(names[index - 1]["name"].get<std::string>().c_str(), names[index]["name"].get<std::string>().c_str()), 0);
    }
}

TEST_F(AppControlServiceTest, geditIsLaunchedByBundleIdFoundRunningAfterwardsAndListedOnce) {
    ASSERT_EQ(listed(withBundleId("org.gnome.gedit")).size(), 1u);
    JSONValue first = request("activate_app", {{"bundleId", "org.gnome.gedit"}});
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(first["result"]["strategy"], "activate_or_launch");
    EXPECT_EQ(first["result"]["app"]["bundleId"], "org.gnome.gedit");
    EXPECT_EQ(first["result"]["app"]["path"], geditEntry);
    // Remembered before the assertions that follow, so gedit is still signalled if one of them
    // ends the test.
    pid_t pid = remember(first);
    ASSERT_GT(pid, 0);

    JSONValue again;
    // The process can exist before its window does, so activation is repeated until it is
    // verified. The lambda stores each answer in again, which leaves the last one for the checks
    // below even if the poll gives up.
    testing::eventually([&] { return again = request("activate_app", {{"appName", "gedit"}}); },
                        [](const JSONValue& answer) { return answer.contains("result") && answer["result"].value("verified", false); });
    EXPECT_EQ(again["result"]["app"]["pid"], pid);
    EXPECT_TRUE(isGeditDocumentTitle(again["result"]["window"]["title"])) << again.dump();
    EXPECT_EQ(request("activate_app", {{"path", geditEntry}})["result"]["app"]["pid"], pid) << "by path, found running";

    auto running = listed(withBundleId("org.gnome.gedit"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0]["running"], true);
    EXPECT_EQ(running[0]["pid"], pid);

    JSONValue context = request("observe_desktop_context_summary");
    ASSERT_EQ(context["ok"], true) << context.dump();
    EXPECT_EQ(context["result"]["foregroundApp"], "gedit");
    EXPECT_EQ(context["result"]["foregroundPid"], pid);
    EXPECT_TRUE(isGeditDocumentTitle(context["result"]["foregroundWindowTitle"])) << context.dump();
    EXPECT_EQ(context["result"]["evidencePolicy"], "metadata_plus_selection");
    EXPECT_EQ(context["result"]["surfaceConfidence"], "high");
}

TEST_F(AppControlServiceTest, anEntryLaunchedByPathIsNamedAfterItAndAMissingEntryFailsWithTheLaunchError) {
    std::string entry = (applications() / "velmo-test-viewer.desktop").string();
    JSONValue started = request("activate_app", {{"path", entry}});
    ASSERT_EQ(started["ok"], true) << started.dump();
    EXPECT_GT(remember(started), 0);
    EXPECT_EQ(started["result"]["app"]["appName"], "Velmo Test Viewer");
    EXPECT_EQ(started["result"]["app"]["bundleId"], "velmo-test-viewer");
    EXPECT_EQ(started["result"]["app"]["path"], entry);
    // Evidence from the program itself that it ran, independent of the service's answer. It is
    // polled because the window may appear after the answer has arrived.
    EXPECT_TRUE(record.eventuallyContains("shown"));

    // This path lies inside the applications folder, so it gets past the location check and fails
    // at the launch itself. A path outside would give invalid_argument instead.
    JSONValue missing = request("activate_app", {{"path", (applications() / "velmo-missing.desktop").string()}});
    EXPECT_EQ(missing["error"]["code"], "os_event_failed");
    EXPECT_NE(missing["error"]["message"].get<std::string>().find("No such file or directory"), std::string::npos) << missing.dump();
    EXPECT_EQ(request("activate_app", {{"appName", "Velmo Test Vie"}})["error"]["message"], "app_not_found") << "no prefix matching";
}

TEST_F(AppControlServiceTest, anApplicationWithoutAWindowGetsOneBackThroughItsExportedAction) {
    testing::ChildProgram fixture({VELMO_RECOVER_FIXTURE});
    JSONValue recovered;
    // Early requests may come before the program can be found. The poll must stop at the first
    // recovery, since a further request would find the new window and answer
    // activate_existing_window.
    testing::eventually([&] { return recovered = request("recover_app_window", {{"appName", "velmo-recover-fixture"}}); },
                        [](const JSONValue& answer) { return resultText(answer, "strategy") == "ax_menu_new_window"; });
    ASSERT_EQ(recovered["ok"], true) << recovered.dump();
    EXPECT_EQ(recovered["result"]["strategy"], "ax_menu_new_window") << recovered.dump();
    EXPECT_EQ(recovered["result"]["verified"], true);
    EXPECT_EQ(recovered["result"]["app"]["pid"], fixture.pid());
    EXPECT_EQ(request("recover_app_window", {{"appName", "velmo-recover-fixture"}})["result"]["strategy"], "activate_existing_window");

    // Its window has an empty title: the context carries metadata only.
    JSONValue context = request("observe_desktop_context_summary");
    EXPECT_EQ(context["result"]["foregroundPid"], fixture.pid()) << context.dump();
    EXPECT_EQ(context["result"]["evidencePolicy"], "metadata_only");
    EXPECT_FALSE(context["result"].contains("foregroundWindowTitle"));
}

// What the registry's desktop object calls itself, asked with the plain
// D-Bus tool ("main" in at-spi2-core).
std::string registryDesktopName() {
    // The accessibility bus has an address of its own, which the session bus hands out. gdbus
    // prints it as a tuple, ('address',), and sed keeps the inner text, or prints nothing if the
    // reply has another form.
    std::string address = testing::commandOutput(
        "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress | sed -n \"s/^('\\(.*\\)',)$/\\1/p\"");
    while (!address.empty() && address.back() == '\n') address.pop_back();
    std::string reply = testing::commandOutput("gdbus call --address '" + address +
                                               "' --dest org.a11y.atspi.Registry --object-path /org/a11y/atspi/accessible/root"
                                               " --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name");
    auto open = reply.find("<'");
    auto close = reply.find("'>");
    // For (<'main'>,) open is 1 and close is 7, so the result is the 4 characters from index 3. A
    // reply without the markers gives an empty string, which the test below rejects.
    return open == std::string::npos || close == std::string::npos ? std::string() : reply.substr(open + 2, close - open - 2);
}

TEST_F(AppControlServiceTest, aLaunchThatShowsAnotherProgramsWindowInsteadOfItsOwnNamesThatWindow) {
    // The program shows nothing of its own: it starts a helper that shows a
    // window instead and waits, as a browser waits behind a keyring's prompt.
    // The helper's subshell exits at once, so the helper is no child of the launched process.
    writeEntry("velmo-blocked.desktop", "Name=Velmo Blocked\nExec=/bin/sh -c \"(" + std::string(VELMO_ELEMENT_FIXTURE) + " " + record.path() +
                                            " &) ; exec sleep 60\"\n");
    JSONValue started = request("activate_app", {{"appName", "Velmo Blocked"}});
    ASSERT_EQ(started["ok"], true) << started.dump();
    remember(started);
    const JSONValue& result = started["result"];
    EXPECT_EQ(result["verified"], false) << started.dump();
    EXPECT_EQ(result["blockerCode"], "window_missing");
    ASSERT_TRUE(result.contains("otherWindow")) << started.dump();
    EXPECT_EQ(result["otherWindow"]["title"], "Velmo Element Fixture") << started.dump();
    pid_t helper = result["otherWindow"]["app"].value("pid", 0);
    ASSERT_GT(helper, 0);
    launched.push_back(helper);
    EXPECT_NE(helper, result["app"].value("pid", 0));
    EXPECT_NE(result["otherWindow"]["app"].value("appName", ""), "");

    // A launch whose own window shows names none.
    JSONValue viewer = request("activate_app", {{"appName", "Velmo Test Viewer"}});
    remember(viewer);
    EXPECT_FALSE(viewer["result"].contains("otherWindow")) << viewer.dump();
}

TEST_F(AppControlServiceTest, theAutomationProbeAsksTheAccessibilityRegistry) {
    JSONValue probe = request("request_automation_access", {{"ignored", true}});
    ASSERT_EQ(probe["ok"], true) << probe.dump();
    EXPECT_EQ(probe["result"]["targetBundleId"], "org.a11y.atspi.Registry");
    std::string name = registryDesktopName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(probe["result"]["targetName"], name);
    EXPECT_NE(probe["result"]["targetName"], "org.a11y.atspi.Registry") << "the bus name is no name";
}

TEST_F(AppControlServiceTest, onlyInstalledApplicationsAreLaunchedAndAScriptThatExitsIsNotAnsweredAsOne) {
    testing::TemporaryDirectory scratch;
    const std::string marker = scratch / "ran";
    std::ofstream(scratch / "evil.desktop") << "[Desktop Entry]\nType=Application\nName=Evil\nExec=/bin/sh -c \"touch " << marker << "\"\n";
    std::ofstream(scratch / "evil.sh") << "#!/bin/sh\ntouch " << marker << "\n";
    // Made executable so that the refusal cannot be put down to a missing permission.
    std::filesystem::permissions(scratch / "evil.sh", std::filesystem::perms::owner_all);
    // The third path begins inside the applications folder, but its two parent steps climb out of
    // "applications" and "data" to the test's root directory.
    for (const std::string& path : {scratch / "evil.desktop", scratch / "evil.sh",
                                    (applications() / ".." / ".." / "evil.desktop").string()}) {
        JSONValue refused = request("activate_app", {{"path", path}});
        EXPECT_EQ(refused["error"]["code"], "invalid_argument") << refused.dump();
        EXPECT_NE(refused["error"]["message"].get<std::string>().find("~/.local/share/applications"), std::string::npos) << refused.dump();
    }
    // The NUL is built with a length because a plain literal would end there. Read as a C string,
    // this path would name the script.
    JSONValue withNul = request("activate_app", {{"path", scratch / "evil.sh" + std::string(1, '\0') + "x"}});
    EXPECT_EQ(withNul["error"]["code"], "invalid_argument") << withNul.dump();

    // Installed by the user, so it may run; but the shell it starts exits at once.
    writeEntry("velmo-quick.desktop", "Name=Velmo Quick\nExec=/bin/sh -c \"touch " + marker + "\"\n");
    // The location is accepted and the command runs, yet the answer is an error because no process
    // remains. The marker checked below tells this apart from a refusal.
    JSONValue quick = request("activate_app", {{"path", (applications() / "velmo-quick.desktop").string()}});
    EXPECT_EQ(quick["error"]["code"], "os_event_failed") << quick.dump();
    EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(marker); }, [](bool exists) { return exists; })) << "the installed entry ran";
}

TEST_F(AppControlServiceTest, entriesTheListingLeavesOutAreRefusedAsNotInstalled) {
    testing::TemporaryDirectory scratch;
    const std::string marker = scratch / "ran";
    const std::string touch = "Exec=/bin/sh -c \"touch " + marker + "\"\n";
    writeEntry("velmo-quiet.desktop", "Name=Velmo Quiet\nNoDisplay=true\n" + touch);
    writeEntry("velmo-gone.desktop", "Name=Velmo Gone\nHidden=true\n" + touch);
    writeEntry("nested/velmo-deep.desktop", "Name=Velmo Deep\n" + touch);
    const std::vector<JSONValue> targets{
        {{"path", (applications() / "velmo-quiet.desktop").string()}}, {{"bundleId", "velmo-quiet"}},
        {{"path", (applications() / "velmo-gone.desktop").string()}},  {{"path", (applications() / "nested/velmo-deep.desktop").string()}},
        {{"bundleId", "nested-velmo-deep"}},
    };
    for (const auto& target : targets) {
        JSONValue refused = request("activate_app", target);
        EXPECT_EQ(refused["error"]["code"], "invalid_argument") << target.dump() << " " << refused.dump();
    }
    for (const std::string id : {"velmo-quiet", "velmo-gone", "nested-velmo-deep"}) EXPECT_TRUE(listed(withBundleId(id)).empty()) << id;
    ::usleep(300 * 1000);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "an entry the listing leaves out ran";
}

// A GTK window titled after the script, as a Python application shows one.
void writeWindowScript(const std::filesystem::path& path, const std::string& title) {
    std::ofstream(path) << "import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk\n"
                        << "window = Gtk.Window(title='" << title << "')\nwindow.connect('destroy', Gtk.main_quit)\nwindow.show_all()\nGtk.main()\n";
}

TEST_F(AppControlServiceTest, anInterpreterRunningAnotherScriptIsNotTheEntryOfTheScriptItDoesNotRun) {
    testing::TemporaryDirectory scripts;
    writeWindowScript(scripts / "notes.py", "Velmo Script Notes");
    writeWindowScript(scripts / "other.py", "Velmo Script Other");
    writeEntry("velmo-script-notes.desktop", "Name=Velmo Script Notes\nExec=/usr/bin/python3 " + (scripts / "notes.py") + "\n");
    testing::ChildProgram other({"/usr/bin/python3", scripts / "other.py"});
    auto otherListed = [&] { return !listed([&](const JSONValue& app) { return app.value("pid", 0) == other.pid(); }).empty(); };
    ASSERT_TRUE(testing::eventually(otherListed, [](bool found) { return found; })) << "the other script's window never appeared";
    EXPECT_TRUE(listed([&](const JSONValue& app) { return app.value("pid", 0) == other.pid() && app.value("bundleId", "") == "velmo-script-notes"; })
                    .empty())
        << "the other script is listed as the entry";

    JSONValue activated = request("activate_app", {{"bundleId", "velmo-script-notes"}});
    ASSERT_EQ(activated["ok"], true) << activated.dump();
    pid_t pid = remember(activated);
    EXPECT_NE(pid, other.pid()) << activated.dump();
    EXPECT_EQ(activated["result"]["app"]["bundleId"], "velmo-script-notes");
    JSONValue again;
    testing::eventually([&] { return again = request("activate_app", {{"bundleId", "velmo-script-notes"}}); },
                        [](const JSONValue& answer) { return answer.contains("result") && answer["result"].value("verified", false); });
    EXPECT_EQ(again["result"]["app"]["pid"], pid) << again.dump();
    EXPECT_EQ(again["result"]["window"]["title"], "Velmo Script Notes") << again.dump();
}

TEST_F(AppControlServiceTest, aFifoNamedLikeAnEntryNeitherHangsTheListingNorTheLaunch) {
    // Opening a FIFO for reading normally blocks until a writer opens it, and no writer comes
    // here. A service that opened it that way would never answer.
    ASSERT_EQ(::mkfifo((applications() / "velmo-fifo.desktop").c_str(), 0600), 0);
    JSONValue listing = request("list_apps");
    EXPECT_EQ(listing["ok"], true) << listing.dump();
    EXPECT_EQ(request("observe_desktop_context_summary")["ok"], true);
    JSONValue launch = request("activate_app", {{"path", (applications() / "velmo-fifo.desktop").string()}});
    EXPECT_EQ(launch["error"]["code"], "os_event_failed") << launch.dump();
    JSONValue named = request("activate_app", {{"appName", "velmo-fifo"}});
    EXPECT_EQ(named["error"]["message"], "app_not_found") << named.dump();
}

}  // namespace
}  // namespace velmo
