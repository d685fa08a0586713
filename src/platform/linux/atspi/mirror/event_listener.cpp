#include "platform/linux/atspi/mirror/event_listener.h"

#include "platform/linux/atspi/transport/dbus_call_counts.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/glib/session_bus.h"

namespace velmo::linux_desktop {

namespace {

constexpr const char* busDaemonName = "org.freedesktop.DBus";
constexpr const char* busDaemonPath = "/org/freedesktop/DBus";
constexpr const char* registryInterface = "org.a11y.atspi.Registry";
constexpr const char* registryPath = "/org/a11y/atspi/registry";
constexpr const char* peerInterface = "org.freedesktop.DBus.Peer";

// A ChildrenChanged event's "any data" is the child's reference (so).
std::optional<std::string> childPathOf(GVariant* anyData) {
    if (!anyData || !g_variant_is_of_type(anyData, G_VARIANT_TYPE("(so)"))) return std::nullopt;
    const char* path = nullptr;
    g_variant_get(anyData, "(&s&o)", nullptr, &path);
    return path ? std::optional<std::string>(path) : std::nullopt;
}

std::optional<AccessibilityEvent> eventOf(GDBusMessage* message) {
    const char* interfaceName = g_dbus_message_get_interface(message);
    const char* sender = g_dbus_message_get_sender(message);
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    if (!interfaceName || !sender || !path || !member || !isAccessibilityEventInterface(interfaceName)) return std::nullopt;
    AccessibilityEvent event{sender, path, interfaceName, member, {}, std::nullopt};
    GVariant* body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(body) >= 4) {
        VariantHandle detail(g_variant_get_child_value(body, 0));
        if (g_variant_is_of_type(detail.get(), G_VARIANT_TYPE_STRING)) event.detail = g_variant_get_string(detail.get(), nullptr);
        VariantHandle boxed(g_variant_get_child_value(body, 3));
        if (g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE_VARIANT)) {
            VariantHandle anyData(g_variant_get_variant(boxed.get()));
            event.childPath = childPathOf(anyData.get());
        }
    }
    return event;
}

// The bus daemon's word that a connection has gone: NameOwnerChanged for its
// unique name, with no new owner.
std::optional<std::string> departedOwner(GDBusMessage* message) {
    if (g_strcmp0(g_dbus_message_get_sender(message), busDaemonName) != 0 || g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0) {
        return std::nullopt;
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return std::nullopt;
    const char* name = nullptr;
    const char* newOwner = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, nullptr, &newOwner);
    if (!name || !newOwner || *newOwner) return std::nullopt;
    return std::string(name);
}

}  // namespace

AtspiEventListener::AtspiEventListener(std::shared_ptr<AtspiBus> bus, Receivers receivers)
    : bus_(std::move(bus)), delivery_(std::make_shared<Delivery>()) {
    delivery_->receivers = std::move(receivers);
}

AtspiEventListener::~AtspiEventListener() {
    {
        std::lock_guard lock(delivery_->mutex);
        delivery_->open = false;
    }
    std::lock_guard lock(mutex_);
    for (auto& [owner, stream] : followed_) closeStream(stream);
}

GDBusMessage* AtspiEventListener::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
    auto& delivery = **static_cast<std::shared_ptr<Delivery>*>(data);
    if (auto event = eventOf(message)) {
        std::lock_guard lock(delivery.mutex);
        if (delivery.open) delivery.receivers.event(*event);
        // Nobody else on this connection subscribes to events: dropped here,
        // they cost no dispatch.
        g_object_unref(message);
        return nullptr;
    }
    if (auto owner = departedOwner(message)) {
        std::lock_guard lock(delivery.mutex);
        if (delivery.open) delivery.receivers.applicationLeft(*owner);
    }
    return message;
}

GObjectHandle<GDBusConnection> AtspiEventListener::registration(bool open) {
    bool lost = connection_ && g_dbus_connection_is_closed(connection_.get());
    GObjectHandle<GDBusConnection> live;
    if (open || (connection_ && !lost)) live = bus_->registrationConnection();
    if (live.get() == connection_.get()) return live;
    // Another connection, or none: the registration went with the old one,
    // and toolkits stopped sending what the streams were receiving.
    if (connection_) {
        for (auto& [owner, stream] : followed_) closeStream(stream);
        followed_.clear();
        registered_ = false;
        ++generation_;
    }
    connection_.reset(live ? static_cast<GDBusConnection*>(g_object_ref(live.get())) : nullptr);
    return live;
}

std::optional<AtspiEventListener::Stream> AtspiEventListener::openStream(const std::string& owner, int timeoutMilliseconds) {
    std::string address = bus_->address();
    if (address.empty()) return std::nullopt;
    Stream stream{connectToBus(address), 0};
    if (!stream.connection) return std::nullopt;
    stream.filterId = g_dbus_connection_add_filter(stream.connection.get(), &AtspiEventListener::filter, new std::shared_ptr<Delivery>(delivery_),
                                                   [](gpointer data) { delete static_cast<std::shared_ptr<Delivery>*>(data); });
    for (const auto& rule : matchRules(owner)) {
        if (!callBusDaemon(stream.connection.get(), "AddMatch", rule, timeoutMilliseconds)) {
            closeStream(stream);
            return std::nullopt;
        }
    }
    return stream;
}

void AtspiEventListener::closeStream(Stream& stream) {
    if (!stream.connection) return;
    if (stream.filterId) g_dbus_connection_remove_filter(stream.connection.get(), stream.filterId);
    stream.filterId = 0;
    // Not waited for: the reading thread may be deep in a backlog, and the
    // bus daemon drops what it still holds for a connection that closed.
    g_dbus_connection_close(stream.connection.get(), nullptr, nullptr, nullptr);
    stream.connection.reset();
}

GObjectHandle<GDBusConnection> AtspiEventListener::streamOf(const std::string& owner) {
    auto found = followed_.find(owner);
    if (found == followed_.end()) return nullptr;
    if (g_dbus_connection_is_closed(found->second.connection.get())) {
        // Its events since are lost: it is followed afresh.
        closeStream(found->second);
        followed_.erase(found);
        return nullptr;
    }
    return GObjectHandle<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(found->second.connection.get())));
}

std::vector<std::string> AtspiEventListener::matchRules(const std::string& owner) {
    return {
        "type='signal',sender='" + owner + "',interface='org.a11y.atspi.Event.Object'",
        "type='signal',sender='" + owner + "',interface='org.a11y.atspi.Event.Window'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + owner + "'",
    };
}

bool AtspiEventListener::callBusDaemon(GDBusConnection* connection, const char* method, const std::string& rule, int timeoutMilliseconds) {
    countCall("org.freedesktop.DBus", method);
    VariantHandle reply(g_dbus_connection_call_sync(connection, busDaemonName, busDaemonPath, busDaemonName, method, g_variant_new("(s)", rule.c_str()),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr));
    return reply != nullptr;
}

bool AtspiEventListener::registerEvents(GDBusConnection* connection, const char* method, int timeoutMilliseconds) {
    bool all = true;
    for (auto kind : mirroredEventKinds) {
        countCall(registryInterface, method);
        std::string name(kind);
        VariantHandle reply(g_dbus_connection_call_sync(connection, atspi::registryName, registryPath, registryInterface, method,
                                                        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds,
                                                        nullptr, nullptr));
        all = all && reply;
    }
    return all;
}

void AtspiEventListener::deregisterIfNoneFollowed() {
    // With nobody followed, toolkits stop sending events at all once the
    // registering connection has gone.
    if (!followed_.empty() || !connection_) return;
    if (registered_) registerEvents(connection_.get(), "DeregisterEvent", atspi::defaultTimeoutMilliseconds);
    registered_ = false;
    bus_->closeRegistrationConnection();
    connection_.reset();
}

AtspiEventListener::Following AtspiEventListener::follow(const std::string& owner, int timeoutMilliseconds) {
    std::lock_guard lock(mutex_);
    auto connection = registration(true);
    if (!connection) return Following::failed;
    if (streamOf(owner)) return Following::continued;
    auto stream = openStream(owner, timeoutMilliseconds);
    if (!stream) return Following::failed;
    GObjectHandle<GDBusConnection> own(static_cast<GDBusConnection*>(g_object_ref(stream->connection.get())));
    followed_.emplace(owner, std::move(*stream));
    if (!registered_) registered_ = registerEvents(connection.get(), "RegisterEvent", timeoutMilliseconds);
    // The registry announced the registration before it answered; the
    // application's answer to a ping, sent after that, says it has taken it.
    // Asked on the stream, the answer also comes after every event the
    // application sent before it.
    countCall(peerInterface, "Ping");
    VariantHandle reply;
    if (registered_) {
        reply.reset(g_dbus_connection_call_sync(own.get(), owner.c_str(), "/", peerInterface, "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                timeoutMilliseconds, nullptr, nullptr));
    }
    if (reply) return Following::started;
    closeStream(followed_.at(owner));
    followed_.erase(owner);
    deregisterIfNoneFollowed();
    return Following::failed;
}

void AtspiEventListener::unfollow(const std::string& owner) {
    std::lock_guard lock(mutex_);
    registration(false);
    auto found = followed_.find(owner);
    if (found == followed_.end()) return;
    closeStream(found->second);
    followed_.erase(found);
    deregisterIfNoneFollowed();
}

bool AtspiEventListener::isFollowing(const std::string& owner) {
    std::lock_guard lock(mutex_);
    return followed_.count(owner) > 0;
}

std::vector<std::string> AtspiEventListener::followed() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> owners;
    for (const auto& [owner, stream] : followed_) owners.push_back(owner);
    return owners;
}

bool AtspiEventListener::catchUp(const std::string& owner, int timeoutMilliseconds) {
    GObjectHandle<GDBusConnection> stream;
    {
        std::lock_guard lock(mutex_);
        if (!registration(false)) return false;
        stream = streamOf(owner);
        if (!stream) return false;
    }
    // On the application's own stream: its answer comes after its events.
    countCall(peerInterface, "Ping");
    VariantHandle reply(g_dbus_connection_call_sync(stream.get(), owner.c_str(), "/", peerInterface, "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                    timeoutMilliseconds, nullptr, nullptr));
    return reply != nullptr;
}

std::uint64_t AtspiEventListener::connectionGeneration() {
    std::lock_guard lock(mutex_);
    registration(false);
    return generation_;
}

}  // namespace velmo::linux_desktop
