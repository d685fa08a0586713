#include "platform/linux/wayland/gnome/input/remote_desktop_session.h"

#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

constexpr int callTimeoutMilliseconds = 2000;
constexpr const char* remoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* screenCastName = "org.gnome.Mutter.ScreenCast";
constexpr guint32 shiftTapKeysym = 0xffe1;  // Shift_L

VariantHandle call(GDBusConnection* connection, const char* name, const char* path, const char* interfaceName, const char* method,
                   GVariant* parameters, const char* replyType) {
    return VariantHandle(g_dbus_connection_call_sync(connection, name, path, interfaceName, method, parameters,
                                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                     callTimeoutMilliseconds, nullptr, nullptr));
}

std::string objectPathOf(const VariantHandle& reply) {
    if (!reply) return {};
    const char* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path ? path : "";
}

}  // namespace

RemoteDesktopSession::RemoteDesktopSession() = default;

RemoteDesktopSession::~RemoteDesktopSession() {
    std::lock_guard lock(mutex_);
    stop();
}

void RemoteDesktopSession::stop() {
    if (connection_ && !session_.empty() && !g_dbus_connection_is_closed(connection_.get())) {
        (void)call(connection_.get(), remoteDesktopName, session_.c_str(), sessionInterface, "Stop", nullptr, nullptr);
    }
    session_.clear();
    stream_.clear();
}

bool RemoteDesktopSession::ensureStarted() {
    if (connection_ && g_dbus_connection_is_closed(connection_.get())) {
        connection_.reset();
        session_.clear();
    }
    if (!session_.empty()) return true;
    if (!connection_) {
        auto address = sessionBusAddress();
        if (address) connection_ = connectToBus(*address);
    }
    if (!connection_) return false;
    std::string session = objectPathOf(call(connection_.get(), remoteDesktopName, "/org/gnome/Mutter/RemoteDesktop", remoteDesktopName,
                                            "CreateSession", nullptr, "(o)"));
    if (session.empty()) return false;
    VariantHandle id(call(connection_.get(), remoteDesktopName, session.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", sessionInterface, "SessionId"), "(v)"));
    if (!id) return false;
    VariantHandle boxed(g_variant_get_child_value(id.get(), 0));
    VariantHandle text(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(text.get(), G_VARIANT_TYPE_STRING)) return false;
    // Absolute motion is given in a stream's coordinates: the primary
    // monitor's (an empty connector) is the screen's on one monitor.
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id", g_variant_new_string(g_variant_get_string(text.get(), nullptr)));
    std::string cast = objectPathOf(call(connection_.get(), screenCastName, "/org/gnome/Mutter/ScreenCast", screenCastName, "CreateSession",
                                         g_variant_new("(a{sv})", &properties), "(o)"));
    if (cast.empty()) return false;
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    std::string stream = objectPathOf(call(connection_.get(), screenCastName, cast.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                           g_variant_new("(sa{sv})", "", &none), "(o)"));
    if (stream.empty()) return false;
    if (!call(connection_.get(), remoteDesktopName, session.c_str(), sessionInterface, "Start", nullptr, nullptr)) return false;
    // The first key a new session sends is lost on the way to the focused
    // client (measured with GTK 4 under Mutter 43: of "abc" only "bc"
    // arrived). A modifier's tap, which types nothing, is that key.
    (void)call(connection_.get(), remoteDesktopName, session.c_str(), sessionInterface, "NotifyKeyboardKeysym",
               g_variant_new("(ub)", shiftTapKeysym, TRUE), nullptr);
    (void)call(connection_.get(), remoteDesktopName, session.c_str(), sessionInterface, "NotifyKeyboardKeysym",
               g_variant_new("(ub)", shiftTapKeysym, FALSE), nullptr);
    session_ = std::move(session);
    stream_ = std::move(stream);
    return true;
}

bool RemoteDesktopSession::sessionCall(const char* method, GVariant* parameters) {
    std::lock_guard lock(mutex_);
    if (!ensureStarted()) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    return call(connection_.get(), remoteDesktopName, session_.c_str(), sessionInterface, method, parameters, nullptr) != nullptr;
}

bool RemoteDesktopSession::movePointer(double x, double y) {
    std::string stream;
    {
        std::lock_guard lock(mutex_);
        if (!ensureStarted()) return false;
        stream = stream_;
    }
    return sessionCall("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream.c_str(), x, y));
}

bool RemoteDesktopSession::button(std::int32_t evdevButton, bool pressed) {
    return sessionCall("NotifyPointerButton", g_variant_new("(ib)", evdevButton, pressed));
}

bool RemoteDesktopSession::keysym(std::uint32_t keysym, bool pressed) {
    return sessionCall("NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed));
}

}  // namespace velmo::linux_desktop
