// The real service binary when its surroundings turn hostile: a socket
// directory somebody else controls, a second instance on a live socket, a
// display or a session bus that goes away, a registry that stops answering.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "child_program.h"
#include "command_output.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;
using testing::TemporaryDirectory;

// Shared by the refused directory and the occupied socket: the service leaves with the same status
// for both, so each test also reads the log to see which refusal it met.
constexpr int listenerFailedStatus = 73;

TEST(ServiceHardening, aSocketDirectoryOthersMayWriteIsRefusedAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    TemporaryDirectory directory;
    std::string shared = directory / "velmo-shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    // The uid given away here is the one the message below must name. A failed chown stops the
    // test, because a directory still owned by the test's own user has no foreign owner to refuse.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", shared + "/computer-use.sock"}, {"DISPLAY", std::nullopt}},
                           directory / "stderr.log");
    auto outcome = service.waitForExit();
    EXPECT_EQ(outcome.exitStatus, listenerFailedStatus);
    EXPECT_NE(outcome.standardError.find("is owned by another user (uid 65534)"), std::string::npos) << outcome.standardError;
    // The refusal has to come without a trace: no socket file may be left in the other user's
    // directory.
    EXPECT_FALSE(std::filesystem::exists(shared + "/computer-use.sock"));
}

TEST(ServiceHardening, aSecondInstanceLeavesTheFirstOneItsSocket) {
    TemporaryDirectory directory;
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess first(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", std::nullopt}}, directory / "first.log");
    // The first instance must be accepting before the second starts; otherwise the two would race
    // for the path and either could be the one refused.
    ASSERT_TRUE(testing::waitForSocket(socketPath));
    // A log of its own, so that the refusal found below can only be the second instance's.
    ServiceProcess second(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", std::nullopt}}, directory / "second.log");
    auto outcome = second.waitForExit();
    EXPECT_EQ(outcome.exitStatus, listenerFailedStatus);
    EXPECT_NE(outcome.standardError.find("already listening"), std::string::npos) << outcome.standardError;
    // This connects by path after the second instance has ended. Had that one unlinked or replaced
    // the socket file, the first would still run but no new client could reach it.
    testing::SocketClient client(socketPath);
    auto answer = client.request(testing::ping("first-still"));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["requestId"], "first-still");
}

// An X server of the test's own, which it can take away.
class PrivateDisplay {
public:
    // Xvfb picks a free display number and writes it to descriptor 3, which the shell sends to a
    // file; polling that file gives number_. If the file holds 99, name() is ":99". When no number
    // comes within 20 seconds number_ stays empty and name() is just ":", which the test checks
    // for.
    explicit PrivateDisplay(const std::string& directory) {
        std::string displayFile = directory + "/display";
        server_ = std::make_unique<testing::ChildProgram>(
            std::vector<std::string>{"sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>'" + displayFile + "'"});
        number_ = testing::eventually(
            [&] {
                // A file that does not exist yet and one that is still empty both leave the string
                // empty, so one test covers both and the polling goes on.
                std::ifstream file(displayFile);
                std::string number;
                file >> number;
                return number;
            },
            [](const std::string& number) { return !number.empty(); }, std::chrono::seconds(20));
    }
    std::string name() const { return ":" + number_; }
    // Destroying the ChildProgram signals its process group and waits for the program to end, so
    // the server is gone when this returns.
    void takeAway() { server_.reset(); }

private:
    std::unique_ptr<testing::ChildProgram> server_;
    std::string number_;
};

TEST(ServiceHardening, losingTheDisplayIsLoggedAndTheSocketRemoved) {
    TemporaryDirectory directory;
    // Declared before the service, so that when an assertion ends the test early the service is
    // destroyed first and the display after it.
    PrivateDisplay display(directory.path());
    ASSERT_NE(display.name(), ":");
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", display.name()}}, directory / "stderr.log");
    // The loss must hit a service that is already running. A display missing from the start leads
    // elsewhere: the service then stays up and answers with errors, as the last test here shows.
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    display.takeAway();
    auto outcome = service.waitForExit(std::chrono::seconds(20));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find("[velmo-computer-use] lost the X display; exiting"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// A session bus of the test's own, which it can take away. It starts no
// services on demand: an accessibility bus it started would share the
// desktop's runtime directory, and take the desktop's socket with it when
// it goes.
class PrivateSessionBus {
public:
    // The address is fixed in advance by the configuration. What the daemon prints goes to a file
    // that serves only as a sign that the bus is up; its text is never read.
    explicit PrivateSessionBus(const std::string& directory) : address_("unix:path=" + directory + "/bus") {
        std::string configuration = directory + "/bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the configuration is
        // complete on disk before the daemon starts. It names no service directory, which leaves
        // the bus nothing to start on demand.
        std::ofstream(configuration) << "<busconfig><type>session</type><listen>" << address_
                                     << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     << "<allow own=\"*\"/></policy></busconfig>\n";
        std::string addressFile = directory + "/bus-address";
        // exec and --nofork keep the daemon in the very process ChildProgram started, the one its
        // destructor waits for.
        daemon_ = std::make_unique<testing::ChildProgram>(std::vector<std::string>{
            "sh", "-c", "exec dbus-daemon --config-file='" + configuration + "' --nofork --print-address=3 3>'" + addressFile + "'"});
        // The shell creates the file before the daemon writes to it, so existence alone proves
        // nothing and the size must be above zero. The existence check comes first because
        // file_size throws on a missing file.
        testing::eventually([&] { return std::filesystem::exists(addressFile) && std::filesystem::file_size(addressFile) > 0; },
                            [](bool ready) { return ready; }, std::chrono::seconds(20));
    }
    const std::string& address() const { return address_; }
    void takeAway() { daemon_.reset(); }

private:
    std::string address_;
    std::unique_ptr<testing::ChildProgram> daemon_;
};

// GDBus ends a process silently (by SIGTERM) when the session connection
// it shares closes; the service ends on its own terms instead.
TEST(ServiceHardening, losingTheSessionBusIsLoggedAndTheSocketRemoved) {
    TemporaryDirectory directory;
    PrivateSessionBus bus(directory.path());
    std::string socketPath = directory / "run/service.sock";
    // The accessibility bus address and the runtime directory are withheld as well, so the
    // environment points the service at no bus but the private one.
    ServiceProcess service(VELMO_SERVICE_BINARY,
                           {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                            {"AT_SPI_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                           directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    // An answer before the bus goes shows that the service was working, so the exit below follows
    // from the loss.
    ASSERT_TRUE(testing::SocketClient(socketPath).request(testing::ping("before")));
    bus.takeAway();
    auto outcome = service.waitForExit(std::chrono::seconds(20));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.standardError.find("[velmo-computer-use] lost the session bus; exiting"), std::string::npos) << outcome.standardError;
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// A service started again after its display went away (as a client that
// restarts it does) says that the display is gone, naming it, rather than
// that accessibility is denied.
TEST(ServiceHardening, aServiceWhoseDisplayCannotBeReachedSaysSo) {
    TemporaryDirectory directory;
    const std::string gone = ":987";
    // A server for display 987 would listen at this path; if one exists, the display is not gone
    // and the test would prove nothing.
    ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X987"));
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY,
                           {{"VELMO_COMPUTER_USE_SOCK", socketPath}, {"DISPLAY", gone}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                            {"AT_SPI_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                           directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    // Two observations and one input, with and without a payload: all must fail with the same
    // error about the display, whatever they ask for.
    const std::vector<std::pair<std::string, JSONValue>> requests{
        {"observe_desktop_context_summary", JSONValue()},
        {"observe_app_state", {{"targetPid", 1}}},
        {"input_text", {{"text", "hello"}}},
    };
    for (const auto& [kind, payload] : requests) {
        JSONValue answer = testing::requestOf(socketPath, kind, payload);
        EXPECT_EQ(answer["error"]["code"], "os_event_failed") << kind << ": " << answer.dump();
        EXPECT_EQ(answer["error"]["message"], "The X display " + gone + " cannot be reached; the service cannot see or act on the desktop until it is started again with a reachable display.")
            << kind;
        EXPECT_EQ(answer["error"]["recoverable"], true);
    }
    EXPECT_NE(service.standardError().find("[velmo-computer-use] cannot reach the X display " + gone), std::string::npos) << service.standardError();
}

// The accessibility registry of the test's own desktop, stopped until it
// is resumed or the test ends: a failing test must never leave the
// desktop's registry stopped. Found through the accessibility bus, as the
// process owning the registry's name there.
class StoppedRegistry {
public:
    StoppedRegistry() : pid_(registryPid()) {}
    ~StoppedRegistry() { resume(); }
    StoppedRegistry(const StoppedRegistry&) = delete;
    StoppedRegistry& operator=(const StoppedRegistry&) = delete;

    pid_t pid() const { return pid_; }

    // True once the process is seen stopped.
    bool stop() {
        if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
        stopped_ = true;
        return testing::eventually([&] { return processState(); }, [](char state) { return state == 'T'; }, std::chrono::seconds(5)) == 'T';
    }

    void resume() {
        if (stopped_) ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    static std::string between(const std::string& text, const std::string& from, const std::string& to) {
        std::size_t start = text.find(from);
        if (start == std::string::npos) return {};
        start += from.size();
        std::size_t end = text.find(to, start);
        return end == std::string::npos ? std::string() : text.substr(start, end - start);
    }

    static pid_t registryPid() {
        std::string address = between(testing::commandOutput("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                                                             "--method org.a11y.Bus.GetAddress 2>/dev/null"),
                                      "('", "',)");
        if (address.empty()) return -1;
        std::string pid = between(testing::commandOutput("gdbus call --address '" + address +
                                                         "' --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                                                         "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.atspi.Registry 2>/dev/null"),
                                  "(uint32 ", ",)");
        if (pid.empty()) return -1;
        pid_t found = static_cast<pid_t>(std::stol(pid));
        // Only a registry of the test's own user, which is the desktop's.
        struct stat status {};
        if (::stat(("/proc/" + std::to_string(found)).c_str(), &status) != 0 || status.st_uid != ::getuid()) return -1;
        return found;
    }

    // The state letter of /proc/PID/stat, after the command's closing parenthesis.
    char processState() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
    }

    pid_t pid_;
    bool stopped_ = false;
};

// A registry too busy to answer in time (held up by a flood of events, or
// stopped here) is no missing permission: nothing the service answers
// meanwhile may say "untrusted" or ax_denied, which would send the person
// to the system's settings for nothing.
TEST(ServiceHardening, aRegistryThatDoesNotAnswerInTimeIsNeverTakenForMissingPermission) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    TemporaryDirectory directory;
    std::string fifo = directory / "commands";
    ::mkfifo(fifo.c_str(), 0600);
    testing::ChildProgram fixture(
        {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/changing_fixture_app.py", fifo, directory / "ack"});
    std::string socketPath = directory / "run/service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY, {{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath)) << service.standardError();
    const JSONValue observation{{"targetPid", fixture.pid()}};
    ASSERT_TRUE(testing::eventually([&] { return testing::requestOf(socketPath, "observe_app_state", observation).value("ok", false); },
                                    [](bool ok) { return ok; }));

    StoppedRegistry registry;
    ASSERT_GT(registry.pid(), 0) << "no registry of this user on the accessibility bus";
    ASSERT_TRUE(registry.stop());
    std::vector<std::pair<std::string, JSONValue>> answers;
    for (int round = 0; round < 3; ++round) {
        answers.emplace_back("diagnostics.ping", testing::requestOf(socketPath, "diagnostics.ping", JSONValue()));
        answers.emplace_back("observe_app_state", testing::requestOf(socketPath, "observe_app_state", observation));
    }
    registry.resume();
    for (const auto& [kind, answer] : answers) {
        ASSERT_TRUE(answer.is_object()) << kind << " unanswered";
        std::string text = answer.dump();
        EXPECT_EQ(text.find("\"untrusted\""), std::string::npos) << kind << ": " << text;
        EXPECT_NE(answer.value("error", JSONValue::object()).value("code", ""), "ax_denied") << kind << ": " << text;
    }
    // And the registry answers again as before.
    EXPECT_TRUE(testing::eventually([&] { return testing::requestOf(socketPath, "observe_app_state", observation).value("ok", false); },
                                    [](bool ok) { return ok; }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velmo
