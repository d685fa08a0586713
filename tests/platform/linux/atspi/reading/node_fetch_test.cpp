// Node fetches against an application the test plays: a D-Bus server on a
// private socket that answers one call after another with a pause before
// each, as a toolkit's busy main loop does. A slow application must read as
// slow, a silent one as unanswered, and only an object the application says
// it does not know as gone.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/linux/atspi/reading/large_containers.h"
#include "platform/linux/atspi/reading/node_fetch.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "temporary_directory.h"

namespace velmo::linux_desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* silentPath = "/silent";
constexpr const char* unknownPath = "/unknown";
// Says it has one child and lists this many.
constexpr const char* crowdedPath = "/crowded";
constexpr int crowdedChildren = 100000;
// Answers every call but those for its name, as an application busy
// sending a name of many megabytes does.
constexpr const char* namelessPath = "/nameless";

// Show on screen and answer GetExtents. A late one answers with nothing
// (-1 for each field) until a moment after the first extents asked of any
// late one, as Gecko does for a page it has just shown; a boxless one always
// does, as Gecko does for an element without a box.
constexpr const char* latePrefix = "/late/";
constexpr const char* boxlessPath = "/boxless";
constexpr const char* boxedPath = "/boxed";
constexpr auto lateExtentsMoment = std::chrono::milliseconds(10);
std::atomic<int> extentsCalls{0};
std::optional<std::chrono::steady_clock::time_point> firstLateExtents;

bool isLate(const std::string& path) { return path.starts_with(latePrefix); }
bool hasComponent(const std::string& path) { return isLate(path) || path == boxlessPath || path == boxedPath; }

GVariant* extentsOf(const std::string& path) {
    ++extentsCalls;
    auto now = std::chrono::steady_clock::now();
    if (isLate(path) && !firstLateExtents) firstLateExtents = now;
    bool nothing = path == boxlessPath || (isLate(path) && now < *firstLateExtents + lateExtentsMoment);
    return nothing ? g_variant_new("((iiii))", -1, -1, -1, -1) : g_variant_new("((iiii))", 10, 20, 30, 40);
}

GVariant* propertyValue(const std::string& property, const std::string& path) {
    if (property == "Name") return g_variant_new_string(path.c_str());
    if (property == "Parent") return g_variant_new("(so)", "", atspi::nullPath);
    if (property == "ChildCount") return g_variant_new_int32(path == crowdedPath ? 1 : 0);
    return g_variant_new_string("");
}

// The reply to one of a node fetch's calls on an element with no children
// and no interface but Accessible.
GVariant* replyBody(GDBusMessage* call) {
    std::string member = g_dbus_message_get_member(call);
    std::string path = g_dbus_message_get_path(call);
    if (member == "GetRole") return g_variant_new("(u)", static_cast<guint32>(ATSPI_ROLE_PUSH_BUTTON));
    if (member == "GetState") {
        guint32 showing = hasComponent(path) ? guint32{1} << ATSPI_STATE_SHOWING : 0;
        return g_variant_new_parsed("([%u, 0],)", showing);
    }
    if (member == "GetInterfaces") {
        if (hasComponent(path)) return g_variant_new_parsed("([%s, %s],)", atspi::accessibleInterface, atspi::componentInterface);
        return g_variant_new_parsed("([%s],)", atspi::accessibleInterface);
    }
    if (member == "GetExtents") return extentsOf(path);
    if (member == "GetChildren") {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
        for (int index = 0; index < crowdedChildren; ++index)
            g_variant_builder_add(&children, "(so)", ":1.7", ("/crowded/" + std::to_string(index)).c_str());
        return g_variant_new("(a(so))", &children);
    }
    if (member == "GetAll") {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        for (const char* property : {"Name", "Description", "Parent", "ChildCount", "AccessibleId"})
            g_variant_builder_add(&properties, "{sv}", property, propertyValue(property, path));
        return g_variant_new("(a{sv})", &properties);
    }
    const gchar* property = nullptr;
    g_variant_get(g_dbus_message_get_body(call), "(&s&s)", nullptr, &property);
    return g_variant_new("(v)", propertyValue(property, path));
}

// Whether the call is one the nameless element leaves unanswered.
bool asksName(GDBusMessage* call) {
    if (std::string(g_dbus_message_get_path(call)) != namelessPath) return false;
    std::string member = g_dbus_message_get_member(call);
    if (member == "GetAll") return true;
    if (member != "Get") return false;
    const gchar* property = nullptr;
    g_variant_get(g_dbus_message_get_body(call), "(&s&s)", nullptr, &property);
    return std::string(property) == "Name";
}

class ScriptedApplication {
public:
    explicit ScriptedApplication(std::chrono::milliseconds pause) : pause_(pause) {
        calls_ = g_async_queue_new_full(g_object_unref);
        loop_ = std::thread([this] { serve(); });
        answerer_ = std::thread([this] { answer(); });
        while (!started_) std::this_thread::sleep_for(1ms);
    }
    ~ScriptedApplication() {
        stopping_ = true;
        answerer_.join();
        g_main_loop_quit(mainLoop_);
        loop_.join();
        g_async_queue_unref(calls_);
    }
    ScriptedApplication(const ScriptedApplication&) = delete;
    ScriptedApplication& operator=(const ScriptedApplication&) = delete;

    std::string address() const { return address_; }

private:
    // Accepts connections on a main loop of its own and queues every call
    // that arrives on them.
    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        mainLoop_ = g_main_loop_new(context, FALSE);
        gchar* guid = g_dbus_generate_guid();
        GDBusServer* server = g_dbus_server_new_sync(("unix:path=" + std::string(directory_ / "application")).c_str(), G_DBUS_SERVER_FLAGS_NONE, guid,
                                                     nullptr, nullptr, nullptr);
        g_free(guid);
        g_signal_connect(server, "new-connection", G_CALLBACK(+[](GDBusServer*, GDBusConnection* connection, gpointer self) {
                             g_object_ref(connection);
                             g_dbus_connection_add_filter(connection, &ScriptedApplication::queueCall, self, nullptr);
                             static_cast<ScriptedApplication*>(self)->connections_.push_back(connection);
                             return TRUE;
                         }),
                         this);
        g_dbus_server_start(server);
        address_ = g_dbus_server_get_client_address(server);
        started_ = true;
        g_main_loop_run(mainLoop_);
        g_dbus_server_stop(server);
        for (GDBusConnection* connection : connections_) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(server);
        g_main_loop_unref(mainLoop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static GDBusMessage* queueCall(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        g_object_set_data_full(G_OBJECT(message), "connection", g_object_ref(connection), g_object_unref);
        g_async_queue_push(static_cast<ScriptedApplication*>(self)->calls_, message);
        return nullptr;
    }

    // One call at a time, in order, each after the pause.
    void answer() {
        while (!stopping_) {
            auto* call = static_cast<GDBusMessage*>(g_async_queue_timeout_pop(calls_, 20000));
            if (!call) continue;
            std::string path = g_dbus_message_get_path(call);
            if (path != silentPath && !asksName(call)) {
                std::this_thread::sleep_for(pause_);
                GDBusMessage* reply = path == unknownPath
                                          ? g_dbus_message_new_method_error_literal(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object")
                                          : g_dbus_message_new_method_reply(call);
                if (path != unknownPath) g_dbus_message_set_body(reply, replyBody(call));
                auto* connection = static_cast<GDBusConnection*>(g_object_get_data(G_OBJECT(call), "connection"));
                g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                g_object_unref(reply);
            }
            g_object_unref(call);
        }
    }

    std::chrono::milliseconds pause_;
    testing::TemporaryDirectory directory_;
    std::string address_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    GAsyncQueue* calls_ = nullptr;
    GMainLoop* mainLoop_ = nullptr;
    std::vector<GDBusConnection*> connections_;
    std::thread loop_;
    std::thread answerer_;
};

std::vector<NodeFetchItem> itemsAt(const std::vector<std::string>& paths, int timeoutMilliseconds) {
    std::vector<NodeFetchItem> items;
    for (const auto& path : paths) items.push_back({{":1.7", path}, timeoutMilliseconds, false, std::nullopt, false});
    return items;
}

std::vector<std::string> numberedPaths(int count) {
    std::vector<std::string> paths;
    for (int index = 0; index < count; ++index) paths.push_back("/element/" + std::to_string(index));
    return paths;
}

// Each call is answered well within its time-out, but all of them together
// take longer than one.
TEST(NodeFetch, anApplicationThatKeepsAnsweringIsReadCompletelyHoweverLongTheBatch) {
    ScriptedApplication application(10ms);
    auto paths = numberedPaths(12);  // 48 calls, 10 ms each
    auto nodes = fetchNodes(itemsAt(paths, 200), {application.address(), DBusPeer::applicationProcess(getpid())});
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        EXPECT_TRUE(nodes[index]->exists) << paths[index];
        EXPECT_EQ(nodes[index]->name, paths[index]);
    }
}

TEST(NodeFetch, onlyAnObjectTheApplicationDoesNotKnowReadsAsGone) {
    ScriptedApplication application(1ms);
    auto nodes = fetchNodes(itemsAt({"/element/0", silentPath, unknownPath}, 200), {application.address(), DBusPeer::applicationProcess(getpid())});
    struct Expected {
        bool exists;
        bool unanswered;
        AXStatus missing;
    };
    const Expected expected[] = {{true, false, AXStatus::invalidElement}, {false, true, AXStatus::cannotComplete}, {false, false, AXStatus::invalidElement}};
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(nodes[index]->exists, expected[index].exists);
        EXPECT_EQ(nodes[index]->unanswered, expected[index].unanswered);
        if (!nodes[index]->exists) {
            EXPECT_EQ(nodes[index]->missingStatus(), expected[index].missing);
        }
    }
}

// The application cannot answer 48 calls 10 ms apart within 100 ms: those
// the deadline cuts off are unanswered, not gone.
TEST(NodeFetch, whatADeadlineCutsOffReadsAsUnanswered) {
    ScriptedApplication application(10ms);
    auto nodes = fetchNodes(itemsAt(numberedPaths(12), 5000), {application.address(), DBusPeer::applicationProcess(getpid())},
                            std::chrono::steady_clock::now() + 100ms);
    int unanswered = 0;
    for (const auto& node : nodes) {
        EXPECT_TRUE(node->exists || node->unanswered);
        unanswered += node->unanswered;
    }
    EXPECT_GT(unanswered, 0);
}

// The walk lists at most 600 elements; fetching 100,000 would keep the
// application answering for minutes.
TEST(NodeFetch, aChildListFarLongerThanTheChildCountSaidIsKeptToWhatAWalkCanUse) {
    ScriptedApplication application(0ms);
    auto nodes = fetchNodes(itemsAt({crowdedPath}, 2000), {application.address(), DBusPeer::applicationProcess(getpid())});
    ASSERT_TRUE(nodes[0]->exists);
    EXPECT_EQ(nodes[0]->children.size(), static_cast<std::size_t>(partialChildLimit));
    EXPECT_EQ(nodes[0]->children.front().path, "/crowded/0") << "the first children are kept";
    EXPECT_TRUE(nodes[0]->childrenPartial) << "children left unread are never reported as all";
}

// Both ways of reading the properties: GetAll, and one Get each.
TEST(NodeFetch, anElementWhoseNameGoesUnansweredIsUnansweredNotNameless) {
    ScriptedApplication application(1ms);
    for (bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne);
        auto items = itemsAt({namelessPath, "/element/0"}, 200);
        for (auto& item : items) item.propertiesOneByOne = oneByOne;
        auto nodes = fetchNodes(items, {application.address(), DBusPeer::applicationProcess(getpid())});
        EXPECT_FALSE(nodes[0]->exists);
        EXPECT_TRUE(nodes[0]->unanswered);
        EXPECT_EQ(nodes[0]->missingStatus(), AXStatus::cannotComplete);
        EXPECT_TRUE(nodes[1]->exists) << "an element that answered stays read";
    }
}

// Right after a page shows, Gecko answers extents with nothing, and a moment
// later with the page's; an element without a box answers nothing always.
TEST(NodeFetch, extentsABridgeAnswersLateAreAskedAgainOnceWhenNoneInTheRoundCame) {
    struct LateCase {
        const char* name;
        std::vector<std::string> paths;
        bool answersLate;
        std::vector<bool> placed;  // per path: extents with an area
        int extentsCalls;
    };
    const std::vector<LateCase> cases{
        {"a late page, asked again", {"/late/0", "/late/1"}, true, {true, true}, 4},
        {"a bridge that answers at once is believed", {"/late/0", "/late/1"}, false, {false, false}, 2},
        {"an element without a box beside one with", {boxlessPath, boxedPath}, true, {false, true}, 2},
    };
    ScriptedApplication application(0ms);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        firstLateExtents.reset();
        extentsCalls = 0;
        auto items = itemsAt(testCase.paths, 2000);
        for (auto& item : items) item.extentsAnsweredLate = testCase.answersLate;
        auto nodes = fetchNodes(items, {application.address(), DBusPeer::applicationProcess(getpid())});
        for (std::size_t index = 0; index < nodes.size(); ++index) {
            ASSERT_TRUE(nodes[index]->extents) << testCase.paths[index];
            EXPECT_EQ(nodes[index]->extents->size.width > 0, testCase.placed[index]) << testCase.paths[index];
        }
        EXPECT_EQ(extentsCalls, testCase.extentsCalls);
    }
}

}  // namespace
}  // namespace velmo::linux_desktop
