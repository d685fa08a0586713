#include "platform/linux/wayland/gnome/capture/mutter_screen_cast.h"

#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

constexpr int callTimeoutMilliseconds = 2000;
constexpr gint64 nodeWaitMicroseconds = 3 * G_USEC_PER_SEC;
constexpr const char* screenCastName = "org.gnome.Mutter.ScreenCast";
constexpr const char* sessionInterface = "org.gnome.Mutter.ScreenCast.Session";
constexpr guint32 cursorHidden = 0;

VariantHandle call(GDBusConnection* connection, const char* path, const char* interfaceName, const char* method, GVariant* parameters,
                   const char* replyType) {
    return VariantHandle(g_dbus_connection_call_sync(connection, screenCastName, path, interfaceName, method, parameters,
                                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                     callTimeoutMilliseconds, nullptr, nullptr));
}

std::string objectPathOf(const VariantHandle& reply) {
    if (!reply) return {};
    const char* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path ? path : "";
}

void takeNode(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
    guint32 node = 0;
    g_variant_get(parameters, "(u)", &node);
    *static_cast<std::optional<std::uint32_t>*>(data) = node;
}

}  // namespace

MutterScreenCast::~MutterScreenCast() { stop(); }

void MutterScreenCast::stop() {
    if (connection_ && !session_.empty() && !g_dbus_connection_is_closed(connection_.get())) {
        (void)call(connection_.get(), session_.c_str(), sessionInterface, "Stop", nullptr, nullptr);
    }
    session_.clear();
    node_.reset();
}

std::optional<std::uint32_t> MutterScreenCast::streamNode() {
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) {
        connection_.reset();
        session_.clear();
        node_.reset();
    }
    if (node_) return node_;
    if (!connection_) {
        auto address = sessionBusAddress();
        if (address) connection_ = connectToBus(*address);
    }
    if (!connection_) return std::nullopt;
    node_ = started();
    return node_;
}

std::optional<std::uint32_t> MutterScreenCast::started() {
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    std::string session = objectPathOf(call(connection_.get(), "/org/gnome/Mutter/ScreenCast", screenCastName, "CreateSession",
                                            g_variant_new("(a{sv})", &none), "(o)"));
    if (session.empty()) return std::nullopt;
    session_ = session;
    // The pointer stays out of the picture, as it does out of the X server's.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "cursor-mode", g_variant_new_uint32(cursorHidden));
    std::string stream = objectPathOf(call(connection_.get(), session.c_str(), sessionInterface, "RecordMonitor", g_variant_new("(sa{sv})", "", &properties), "(o)"));
    if (stream.empty()) return std::nullopt;
    // The node is named by a signal after Start: it is dispatched in the
    // context that was the thread's default at the subscription, a private
    // one here, so that waiting for it runs nothing else of the process.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::optional<std::uint32_t> node;
    guint subscription = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                                            stream.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, takeNode, &node, nullptr);
    bool running = call(connection_.get(), session.c_str(), sessionInterface, "Start", nullptr, nullptr) != nullptr;
    gint64 deadline = g_get_monotonic_time() + nodeWaitMicroseconds;
    while (running && !node && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
    }
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return node;
}

}  // namespace velmo::linux_desktop
