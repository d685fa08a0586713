// Containers far larger than a walk can list, observed by the real service:
// a tree view of 20,000 rows (it manages its descendants) and a list box of
// 5,000, both scrolled to their middle. Reading them whole kept GTK busy for
// half a minute; the application must come out of three observations
// responsive and hardly larger, with the rows that show in the answer.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "child_program.h"
#include "input/input_fixture_record.h"
#include "observation/observation_messages.h"
#include "protocol/json_text.h"
#include "service_process.h"
#include "socket_client.h"
#include "temporary_directory.h"

namespace velmo {
namespace {

using testing::ServiceProcess;

// Finds the line of /proc/<pid>/status that starts with VmRSS: and parses what follows the six
// characters of that prefix. From "VmRSS:   51200 kB" stol skips the blanks, stops before "kB" and
// gives 51200. A process that is gone, or a status without that line, gives -1.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One blocking method call on the bus. The error argument is null, so a failed call and one that
// runs out of time look the same to the caller: an empty Variant. Parameters made by g_variant_new
// are floating, and the call takes them over, so callers do not release them.
Variant call(GDBusConnection* bus, const char* name, const char* path, const char* interfaceName, const char* method, GVariant* parameters,
             int timeoutMilliseconds) {
    return Variant(g_dbus_connection_call_sync(bus, name, path, interfaceName, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds,
                                               nullptr, nullptr));
}

// Whether the application with the pid answers a role query on the
// accessibility bus within a second, as a screen reader would ask it.
bool answersAccessibilityPing(pid_t pid) {
    std::unique_ptr<GDBusConnection, Unref> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!session) return false;
    Variant address = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, 2000);
    if (!address) return false;
    const char* text = nullptr;
    // The & in the format borrows the string from the variant instead of copying it, so address
    // has to stay alive for as long as text is used below.
    g_variant_get(address.get(), "(&s)", &text);
    // The accessibility bus is a separate bus whose address the session bus hands out. Being a
    // message bus, it needs the flag that makes GDBus say Hello and obtain a unique name before
    // other calls are made.
    std::unique_ptr<GDBusConnection, Unref> bus(g_dbus_connection_new_for_address_sync(
        text, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus) return false;
    Variant applications = call(bus.get(), "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetChildren",
                                nullptr, 2000);
    if (!applications) return false;
    GVariantIter* iterator = nullptr;
    // Allocates the iterator, which is why the function has no early return between here and
    // g_variant_iter_free.
    g_variant_get(applications.get(), "(a(so))", &iterator);
    const char* name = nullptr;
    const char* path = nullptr;
    bool answered = false;
    while (g_variant_iter_loop(iterator, "(&s&o)", &name, &path)) {
        Variant owner = call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                             g_variant_new("(s)", name), 2000);
        guint32 ownerPid = 0;
        // When the owner cannot be asked, ownerPid stays 0, which matches no fixture, and the
        // entry is passed over.
        if (owner) g_variant_get(owner.get(), "(u)", &ownerPid);
        if (static_cast<pid_t>(ownerPid) != pid) continue;
        // An empty Variant, after an error or one second of silence, counts as no answer. Should
        // several entries belong to the pid, the last one decides.
        answered = call(bus.get(), name, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, 1000) != nullptr;
    }
    g_variant_iter_free(iterator);
    return answered;
}

// Walks depth first, a parent before its children. An element without a label adds nothing itself,
// but its children are still visited.
void collectLabels(const JSONValue& elements, std::vector<std::string>& into) {
    for (const auto& element : elements) {
        if (element.contains("label")) into.push_back(element["label"]);
        collectLabels(element["children"], into);
    }
}

bool has(const std::vector<std::string>& labels, const std::string& label) { return std::find(labels.begin(), labels.end(), label) != labels.end(); }

TEST(LargeContainerDesktopTest, containersFarLargerThanAWalkAreReadByWhatShowsAndLeaveTheApplicationResponsive) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    testing::ChildProgram fixture({VELMO_LARGE_LIST_FIXTURE, record.path()});
    // The fixture writes this word to its record. Filling 25,000 rows takes time, hence the
    // generous limit of a minute.
    ASSERT_TRUE(record.eventuallyContains("shown", std::chrono::seconds(60)));
    std::string socketPath = directory / "service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath));
    const JSONValue payload{{"targetPid", fixture.pid()}, {"includeTextValues", true}};
    JSONValue first = testing::eventually([&] { return testing::requestOf(socketPath, "observe_app_state", payload); },
                                          [](const JSONValue& answer) { return answer.value("ok", false); });
    ASSERT_EQ(first["ok"], true) << first.dump().substr(0, 2000);
    // Measured after the first successful observation, so that what the application allocates
    // once, when it is first read, does not count as growth.
    long before = residentKilobytes(fixture.pid());

    for (int round = 0; round < 3; ++round) {
        JSONValue observed = testing::requestOf(socketPath, "observe_app_state", payload);
        ASSERT_EQ(observed["ok"], true) << observed.dump().substr(0, 2000);
        const JSONValue& redaction = observed["result"]["redaction"];
        EXPECT_EQ(redaction["truncated"], true) << "rows left unread are never reported as a complete tree";
        // 600 is a small part of the 25,000 rows, so a walk that read either container whole would
        // fail here.
        EXPECT_LE(redaction["elementsVisited"].get<int>(), 600);
        std::vector<std::string> labels;
        collectLabels(observed["result"]["elements"], labels);
        // Both containers are scrolled to their middle: 10000 of 20,000 rows in the tree and 2500
        // of 5,000 in the list.
        EXPECT_TRUE(has(labels, "Item 10000")) << "the tree's rows in view are listed";
        EXPECT_TRUE(has(labels, "Row 2500")) << "the list's rows in view are listed";
        EXPECT_FALSE(has(labels, "Item 0")) << "rows scrolled out of view are not";
    }
    EXPECT_TRUE(answersAccessibilityPing(fixture.pid())) << "the application is still answering";
    long growth = residentKilobytes(fixture.pid()) - before;
    // VmRSS is in kB, so the bound is 51200 kB, or 50 MiB, over the three rounds together.
    EXPECT_LT(growth, 50 * 1024) << "the application grew by " << growth << " kB";
}

// A plain box of 20,000 labels, observed for the first time. The GTK 3
// bridge builds an object for every child of such a box, going through
// them all for each, once an assistive tool asks for the application's own
// address or listens to its events: seconds in which the application
// answers nothing. Neither the observations nor the following they start
// may set that off. A slow answer says so; it never says the window is
// missing.
TEST(LargeContainerDesktopTest, aFirstObservationOfAHugeBoxLeavesTheApplicationAnsweringAndNeverCallsItsWindowMissing) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
    testing::TemporaryDirectory directory;
    testing::InputFixtureRecord record{directory / "record"};
    testing::ChildProgram fixture({VELMO_LARGE_LIST_FIXTURE, record.path(), "box"});
    ASSERT_TRUE(record.eventuallyContains("shown", std::chrono::seconds(60)));
    ASSERT_TRUE(testing::eventually([&] { return answersAccessibilityPing(fixture.pid()); }, [](bool answered) { return answered; }))
        << "the fixture publishes its tree";
    std::string socketPath = directory / "service.sock";
    ServiceProcess service(VELMO_SERVICE_BINARY, ServiceProcess::Environment{{"VELMO_COMPUTER_USE_SOCK", socketPath}}, directory / "stderr.log");
    ASSERT_TRUE(testing::waitForSocket(socketPath));
    // The second observation is the first that may go to the application's
    // own address, and follows the first's start of following.
    for (int observation = 0; observation < 2; ++observation) {
        JSONValue observed = testing::requestOf(socketPath, "observe_app_state", JSONValue{{"targetPid", fixture.pid()}});
        std::string dump = observed.dump().substr(0, 600);
        EXPECT_TRUE(answersAccessibilityPing(fixture.pid())) << "the application answers right after observation " << observation;
        if (observed.value("ok", false)) {
            EXPECT_EQ(observed["result"]["redaction"]["truncated"], true) << dump;
        } else {
            EXPECT_EQ(observed["error"]["message"], observation_message::appNotResponding) << dump;
        }
    }
}

}  // namespace
}  // namespace velmo
