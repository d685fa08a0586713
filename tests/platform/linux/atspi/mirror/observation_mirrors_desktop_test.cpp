// The mirrors' life on a real bus: toolkits are asked for events only while
// an application is followed, a quiet application is let go, one that
// leaves frees its mirror, and a mirror never outgrows its bound.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../titled_element.h"
#include "child_program.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/mirror/observation_mirrors.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {
namespace {

using velmo::testing::ChildProgram;

// The event kinds the registry holds, for any listener: in a desktop of the
// test's own, only the mirrors register.
std::vector<std::string> registered(AtspiBus& bus) {
    auto connection = bus.connection();
    VariantHandle reply(g_dbus_connection_call_sync(connection.get(), atspi::registryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                                    "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                    nullptr, nullptr));
    std::vector<std::string> kinds;
    if (!reply) return kinds;
    GVariantIter* entries = nullptr;
    g_variant_get(reply.get(), "(a(ss))", &entries);
    const char* name = nullptr;
    const char* kind = nullptr;
    while (g_variant_iter_next(entries, "(&s&s)", &name, &kind)) {
        kinds.emplace_back(kind);
    }
    g_variant_iter_free(entries);
    return kinds;
}

// Counts the accessibility events one application sends on the bus, on a
// connection of its own: a match rule routes them here without asking any
// toolkit for events, so what arrives is what the application sends anyway.
class EventCounter {
public:
    EventCounter(AtspiBus& bus, const std::string& sender) : connection_(connectToBus(bus.address())) {
        std::string rule = "type='signal',sender='" + sender + "',interface='org.a11y.atspi.Event.Object'";
        VariantHandle(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                                                  g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
        filterId_ = g_dbus_connection_add_filter(
            connection_.get(),
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL) ++*static_cast<std::atomic<int>*>(data);
                return message;
            },
            &count_, nullptr);
    }
    ~EventCounter() {
        g_dbus_connection_remove_filter(connection_.get(), filterId_);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }

    // Once the application has answered: what it had sent before (a busy
    // application's queue can hold seconds of events) has arrived.
    bool caughtUp(const std::string& sender) {
        return VariantHandle(g_dbus_connection_call_sync(connection_.get(), sender.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                         G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr)) != nullptr;
    }

    int total() const { return count_; }

    // The events that arrive within the next `period`.
    int over(std::chrono::milliseconds period) {
        int before = count_;
        std::this_thread::sleep_for(period);
        return count_ - before;
    }

private:
    GObjectHandle<GDBusConnection> connection_;
    std::atomic<int> count_{0};
    guint filterId_ = 0;
};

class ObservationMirrorsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
        fixture = std::make_unique<ChildProgram>(std::vector<std::string>{VELMO_GTK_FIXTURE, "fixture-secret"});
        owner = testing::eventually([&] { return accessibility.applicationElement(fixture->pid()).owner; },
                                    [](const std::string& found) { return !found.empty(); });
        ASSERT_FALSE(owner.empty()) << "the fixture never published itself";
    }

    // The first preparation has following start in the background once
    // its observation is over.
    static bool prepared(ObservationMirrors& mirrors, const std::string& owner) {
        return testing::eventually(
            [&] {
                bool current = mirrors.prepare(owner, 2000);
                mirrors.startFollowing();
                return current;
            },
            [](bool yes) { return yes; }, std::chrono::seconds(5));
    }

    std::shared_ptr<AtspiNode> someNode() {
        auto node = std::make_shared<AtspiNode>();
        node->exists = true;
        node->name = std::string(1000, 'n');
        return node;
    }

    std::shared_ptr<AtspiBus> bus = std::make_shared<AtspiBus>();
    AtspiAccessibility accessibility{bus, ObservationReads::fresh};
    std::unique_ptr<ChildProgram> fixture;
    std::string owner;
};

TEST_F(ObservationMirrorsDesktopTest, toolkitsAreAskedForEventsOnlyUntilTheApplicationGoesQuiet) {
    ObservationMirrors mirrors(bus, {.quietSeconds = 0.5, .sweepEverySeconds = 0.1});
    EXPECT_TRUE(registered(*bus).empty());
    EXPECT_FALSE(mirrors.prepare(owner, 2000)) << "the first observation reads afresh";
    ASSERT_TRUE(prepared(mirrors, owner));
    mirrors.fetched(owner, "/some", someNode(), mirrors.eventSerial(owner), true);
    EXPECT_EQ(mirrors.nodesKept(owner), 1u);
    EXPECT_EQ(registered(*bus).size(), mirroredEventKinds.size());

    bool quiet = testing::eventually([&] { return registered(*bus).empty(); }, [](bool yes) { return yes; }, std::chrono::seconds(5));
    EXPECT_TRUE(quiet) << "still registered after the application went quiet";
    EXPECT_EQ(mirrors.nodesKept(owner), 0u);
    EXPECT_EQ(mirrors.bytesKept(), 0u);
}

// An application that starts while the service follows another learns of
// the registration from the registry's list, not from its announcement:
// once the service stops following, it must stop sending too.
TEST_F(ObservationMirrorsDesktopTest, applicationsStopSendingEventsOnceNoneIsFollowed) {
    ObservationMirrors mirrors(bus, {.quietSeconds = 1.0, .sweepEverySeconds = 0.1});
    ASSERT_TRUE(prepared(mirrors, owner));
    ChildProgram busy({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/busy_fixture_app.py"});
    std::string busyOwner = testing::eventually([&] { return accessibility.applicationElement(busy.pid()).owner; },
                                                [](const std::string& found) { return !found.empty(); });
    ASSERT_FALSE(busyOwner.empty());
    EventCounter events(*bus, busyOwner);
    EXPECT_GT(events.over(std::chrono::milliseconds(300)), 0) << "the busy fixture sends nothing while the service follows";

    ASSERT_TRUE(testing::eventually([&] { return registered(*bus).empty(); }, [](bool yes) { return yes; }, std::chrono::seconds(10)));
    // The news reach the application with its next turns of the main loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(events.caughtUp(busyOwner));
    EXPECT_EQ(events.over(std::chrono::milliseconds(1000)), 0) << "the busy fixture still sends events nobody receives";
}

// An application renaming a label as fast as it can is let go within a
// second of following it, and read afresh while it rests.
TEST_F(ObservationMirrorsDesktopTest, anApplicationPastItsEventBudgetIsNoLongerFollowed) {
    ChildProgram busy({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/busy_fixture_app.py"});
    std::string busyOwner = testing::eventually([&] { return accessibility.applicationElement(busy.pid()).owner; },
                                                [](const std::string& found) { return !found.empty(); });
    ASSERT_FALSE(busyOwner.empty());
    EventCounter events(*bus, busyOwner);
    ObservationMirrors mirrors(bus);
    EXPECT_FALSE(mirrors.prepare(busyOwner, 2000));
    mirrors.startFollowing();
    // The fixture sends its events only while it is followed.
    ASSERT_GT(testing::eventually([&] { return events.total(); }, [](int count) { return count > 0; }, std::chrono::seconds(5)), 0);
    bool letGo = testing::eventually([&] { return registered(*bus).empty(); }, [](bool yes) { return yes; }, std::chrono::seconds(5));
    EXPECT_TRUE(letGo) << "still following an application past its event budget";
    for (int observation = 0; observation < 3; ++observation) {
        EXPECT_FALSE(mirrors.prepare(busyOwner, 2000)) << "a resting application is read afresh";
        mirrors.startFollowing();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(registered(*bus).empty()) << "followed again while resting";
}

TEST_F(ObservationMirrorsDesktopTest, anApplicationThatLeavesFreesItsMirror) {
    ObservationMirrors mirrors(bus);
    ASSERT_TRUE(prepared(mirrors, owner));
    mirrors.fetched(owner, "/some", someNode(), mirrors.eventSerial(owner), true);
    ASSERT_EQ(mirrors.nodesKept(owner), 1u);
    fixture.reset();
    bool freed = testing::eventually([&] { return mirrors.bytesKept(); }, [](std::size_t bytes) { return bytes == 0; }, std::chrono::seconds(5)) == 0;
    EXPECT_TRUE(freed);
}

TEST_F(ObservationMirrorsDesktopTest, aMirrorOverItsBoundIsDroppedWhole) {
    ObservationMirrors mirrors(bus, {.bytesPerApplication = 8000});
    ASSERT_TRUE(prepared(mirrors, owner));
    for (int index = 0; index < 10; ++index) {
        mirrors.fetched(owner, "/node" + std::to_string(index), someNode(), mirrors.eventSerial(owner), true);
    }
    EXPECT_LT(mirrors.bytesKept(), 8000u);
    EXPECT_LT(mirrors.nodesKept(owner), 10u);
}

// A burst of events too large to follow (here: any at all) costs the
// mirror, not the observation.
TEST_F(ObservationMirrorsDesktopTest, aMirrorIsDroppedAfterMoreEventsThanAreWorthFollowing) {
    ObservationMirrors mirrors(bus, {.eventsBetweenObservations = 0});
    ASSERT_TRUE(prepared(mirrors, owner));
    mirrors.fetched(owner, "/some", someNode(), mirrors.eventSerial(owner), true);
    ASSERT_TRUE(mirrors.prepare(owner, 2000));
    EXPECT_EQ(mirrors.nodesKept(owner), 1u) << "no event came";

    // Setting the notes' text makes GTK announce the change.
    auto notes = findTitled(accessibility, AXElement{owner, atspi::rootPath}, "Fixture Notes");
    ASSERT_TRUE(notes);
    ASSERT_EQ(accessibility.setAttributeValue(*notes, "AXValue", std::string("a burst")), AXStatus::success);
    ASSERT_TRUE(mirrors.prepare(owner, 2000));
    EXPECT_EQ(mirrors.nodesKept(owner), 0u);
}

}  // namespace
}  // namespace velmo::linux_desktop
