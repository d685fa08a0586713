#include "platform/linux/wayland/gnome/shell/shell_windows.h"

#include <string>
#include <vector>

#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

// The shell answers from its compositor thread; one that takes longer is
// busy animating or hung, and a request should not wait with it.
constexpr int callTimeoutMilliseconds = 2000;

template <class Read>
void readEntry(GVariant* dictionary, const char* key, const char* type, Read read) {
    VariantHandle value(g_variant_lookup_value(dictionary, key, G_VARIANT_TYPE(type)));
    if (value) read(value.get());
}

Rect rectangleFrom(GVariant* value) {
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(value, "(iiii)", &x, &y, &width, &height);
    return {{static_cast<double>(x), static_cast<double>(y)}, {static_cast<double>(width), static_cast<double>(height)}};
}

std::string stringFrom(GVariant* value) { return g_variant_get_string(value, nullptr); }

}  // namespace

ShellWindow shellWindowFrom(GVariant* dictionary) {
    ShellWindow window;
    readEntry(dictionary, "id", "t", [&](GVariant* v) { window.id = g_variant_get_uint64(v); });
    readEntry(dictionary, "sequence", "u", [&](GVariant* v) { window.sequence = g_variant_get_uint32(v); });
    readEntry(dictionary, "pid", "i", [&](GVariant* v) { window.pid = g_variant_get_int32(v); });
    readEntry(dictionary, "title", "s", [&](GVariant* v) { window.title = stringFrom(v); });
    readEntry(dictionary, "type", "s", [&](GVariant* v) { window.type = stringFrom(v); });
    readEntry(dictionary, "client", "s", [&](GVariant* v) { window.client = stringFrom(v); });
    readEntry(dictionary, "wm_class", "s", [&](GVariant* v) { window.wmClass = stringFrom(v); });
    readEntry(dictionary, "gtk_application_id", "s", [&](GVariant* v) { window.gtkApplicationId = stringFrom(v); });
    readEntry(dictionary, "frame", "(iiii)", [&](GVariant* v) { window.frame = rectangleFrom(v); });
    readEntry(dictionary, "buffer", "(iiii)", [&](GVariant* v) { window.buffer = rectangleFrom(v); });
    readEntry(dictionary, "focus", "b", [&](GVariant* v) { window.focus = g_variant_get_boolean(v); });
    readEntry(dictionary, "showing", "b", [&](GVariant* v) { window.showing = g_variant_get_boolean(v); });
    readEntry(dictionary, "transient_for", "t", [&](GVariant* v) { window.transientFor = g_variant_get_uint64(v); });
    return window;
}

GnomeShellWindows::GnomeShellWindows() = default;
GnomeShellWindows::~GnomeShellWindows() = default;

VariantHandle GnomeShellWindows::call(const char* method, GVariant* parameters, const char* replyType) {
    std::lock_guard lock(mutex_);
    if (!connection_ || g_dbus_connection_is_closed(connection_.get())) {
        connection_.reset();
        if (auto address = sessionBusAddress()) connection_ = connectToBus(*address);
    }
    if (!connection_) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    return VariantHandle(g_dbus_connection_call_sync(connection_.get(), shell_extension::busName, shell_extension::objectPath,
                                                     shell_extension::interfaceName, method, parameters, G_VARIANT_TYPE(replyType),
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds, nullptr, nullptr));
}

bool GnomeShellWindows::answers() { return pointer().has_value(); }

std::optional<std::vector<ShellWindow>> GnomeShellWindows::windows() {
    VariantHandle reply = call("GetWindows", nullptr, "(aa{sv})");
    if (!reply) return std::nullopt;
    VariantHandle list(g_variant_get_child_value(reply.get(), 0));
    std::vector<ShellWindow> windows;
    gsize count = g_variant_n_children(list.get());
    windows.reserve(count);
    for (gsize index = 0; index < count; ++index) {
        VariantHandle dictionary(g_variant_get_child_value(list.get(), index));
        windows.push_back(shellWindowFrom(dictionary.get()));
    }
    return windows;
}

std::optional<ShellPick> GnomeShellWindows::windowAt(int x, int y) {
    VariantHandle reply = call("GetWindowAt", g_variant_new("(ii)", x, y), "(ts)");
    if (!reply) return std::nullopt;
    guint64 window = 0;
    const char* what = nullptr;
    g_variant_get(reply.get(), "(t&s)", &window, &what);
    std::string_view kind(what ? what : "");
    if (kind == "window") return ShellPick{ShellPick::Kind::window, window};
    if (kind == "shell") return ShellPick{ShellPick::Kind::shell, 0};
    return ShellPick{};
}

std::optional<Point> GnomeShellWindows::pointer() {
    VariantHandle reply = call("GetPointer", nullptr, "(ii)");
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0;
    g_variant_get(reply.get(), "(ii)", &x, &y);
    return Point{static_cast<double>(x), static_cast<double>(y)};
}

bool GnomeShellWindows::activate(std::uint64_t window) {
    VariantHandle reply = call("Activate", g_variant_new("(t)", static_cast<guint64>(window)), "(b)");
    if (!reply) return false;
    gboolean activated = FALSE;
    g_variant_get(reply.get(), "(b)", &activated);
    return activated;
}

bool GnomeShellWindows::setClipboardText(const std::string& text) {
    VariantHandle reply = call("SetClipboardText", g_variant_new("(s)", text.c_str()), "(b)");
    if (!reply) return false;
    gboolean set = FALSE;
    g_variant_get(reply.get(), "(b)", &set);
    return set;
}

bool GnomeShellWindows::setClipboardContent(const std::string& mimeType, const std::vector<std::uint8_t>& content) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, content.data(), content.size(), 1);
    VariantHandle reply = call("SetClipboardContent", g_variant_new("(s@ay)", mimeType.c_str(), bytes), "(b)");
    if (!reply) return false;
    gboolean set = FALSE;
    g_variant_get(reply.get(), "(b)", &set);
    return set;
}

}  // namespace velmo::linux_desktop
