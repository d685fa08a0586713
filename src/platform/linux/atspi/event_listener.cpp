/*
 * Subscribes to the accessibility signals of chosen applications and hands them to the receivers
 * from a message filter on the shared D-Bus connection. Following an owner adds match rules at the
 * bus daemon, registers the event kinds with the AT-SPI registry if that is not yet done, and
 * pings the application; unfollowing takes the rules back, and the registration too once nobody is
 * left. The public methods that talk to the bus first call liveConnection under mutex_, which
 * notices a replaced connection and resets the follow state. The filter shares only the Delivery
 * object with the listener, under a mutex of its own.
 */
#include "platform/linux/atspi/event_listener.h"

#include "platform/linux/atspi/dbus_call_counts.h"
#include "platform/linux/atspi/names.h"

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
    // The & in the format borrows pointers into anyData, so the path is copied into a std::string
    // before the caller's handle releases the variant.
    g_variant_get(anyData, "(&s&o)", nullptr, &path);
    return path ? std::optional<std::string>(path) : std::nullopt;
}

std::optional<AccessibilityEvent> eventOf(GDBusMessage* message) {
    const char* interfaceName = g_dbus_message_get_interface(message);
    const char* sender = g_dbus_message_get_sender(message);
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    // A header field is null when the message lacks it, and a std::string must not be built from
    // null, so all four are tested first.
    if (!interfaceName || !sender || !path || !member || !isAccessibilityEventInterface(interfaceName)) return std::nullopt;
    AccessibilityEvent event{sender, path, interfaceName, member, {}, std::nullopt};
    GVariant* body = g_dbus_message_get_body(message);
    // The detail is child 0 and the any data child 3. A shorter body still yields an event, with
    // an empty detail and no child path.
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
    // g_strcmp0 accepts null, so a message without a sender or member just fails to match. The
    // sender is compared so that a signal of the same name from an application is not taken for a
    // departure.
    if (g_strcmp0(g_dbus_message_get_sender(message), busDaemonName) != 0 || g_strcmp0(g_dbus_message_get_member(message), "NameOwnerChanged") != 0) {
        return std::nullopt;
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) return std::nullopt;
    const char* name = nullptr;
    const char* newOwner = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, nullptr, &newOwner);
    // The three strings are name, old owner and new owner: (":1.42", ":1.42", "") yields ":1.42",
    // while (":1.42", "", ":1.42") is an arrival and yields nothing.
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
        // Taking this mutex waits for a receiver that is still running, and closing keeps later
        // filter calls from reaching the receivers. The Delivery itself lives on until the
        // filter's own reference is deleted.
        std::lock_guard lock(delivery_->mutex);
        delivery_->open = false;
    }
    std::lock_guard lock(mutex_);
    if (connection_ && filterId_) g_dbus_connection_remove_filter(connection_.get(), filterId_);
}

GDBusMessage* AtspiEventListener::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    // Returning the message lets GDBus go on with it. Replies have to pass this way, or the
    // synchronous calls below would wait until they time out.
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
    // A departure is passed on after the receiver has heard of it, so other subscribers on the
    // connection can still get it.
    if (auto owner = departedOwner(message)) {
        std::lock_guard lock(delivery.mutex);
        if (delivery.open) delivery.receivers.applicationLeft(*owner);
    }
    return message;
}

// The caller must hold mutex_. Losing the bus counts as a change too: the first connection makes
// generation 1, a call that finds it gone makes 2, and its successor makes 3.
GObjectHandle<GDBusConnection> AtspiEventListener::liveConnection() {
    auto live = bus_->connection();
    if (live.get() == connection_.get()) return live;
    // A new connection: what the old one followed, and the registration,
    // went with it.
    if (connection_ && filterId_) g_dbus_connection_remove_filter(connection_.get(), filterId_);
    filterId_ = 0;
    followed_.clear();
    registered_ = false;
    ++generation_;
    // The member keeps a reference of its own besides the one returned. While it is held, no new
    // connection can have the same address, which is what makes the pointer comparison above
    // reliable.
    connection_.reset(live ? static_cast<GDBusConnection*>(g_object_ref(live.get())) : nullptr);
    if (connection_) {
        // The filter's data is a shared_ptr on the heap, deleted by the callback when GDBus drops
        // the filter; this is why the filter dereferences twice.
        filterId_ = g_dbus_connection_add_filter(connection_.get(), &AtspiEventListener::filter, new std::shared_ptr<Delivery>(delivery_),
                                                 [](gpointer data) { delete static_cast<std::shared_ptr<Delivery>*>(data); });
    }
    return live;
}

// Adding and removing both take their rules from here, because RemoveMatch finds a rule only by an
// equal one. The last rule limits departures to this owner through arg0.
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

// A failure does not end the loop: every kind is still asked for, and the result is true only if
// each call was answered.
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

AtspiEventListener::Following AtspiEventListener::follow(const std::string& owner, int timeoutMilliseconds) {
    std::lock_guard lock(mutex_);
    auto connection = liveConnection();
    if (!connection) return Following::failed;
    // Since liveConnection clears the set on a new connection, an owner followed on the old one is
    // subscribed afresh here.
    if (followed_.count(owner)) return Following::continued;
    // The rules go in before the registration, so that events an application sends as soon as it
    // learns of the registration already have a route here.
    for (const auto& rule : matchRules(owner)) {
        if (!callBusDaemon(connection.get(), "AddMatch", rule, timeoutMilliseconds)) return Following::failed;
    }
    followed_.insert(owner);
    if (!registered_) registered_ = registerEvents(connection.get(), "RegisterEvent", timeoutMilliseconds);
    if (!registered_) return Following::failed;
    // The registry announced the registration before it answered; the
    // application's answer to a ping, sent after that, says it has taken it.
    countCall(peerInterface, "Ping");
    VariantHandle reply(g_dbus_connection_call_sync(connection.get(), owner.c_str(), "/", peerInterface, "Ping", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr));
    return reply ? Following::started : Following::failed;
}

void AtspiEventListener::unfollow(const std::string& owner) {
    std::lock_guard lock(mutex_);
    // This comes before the erase: on a new connection the set is now empty, so no rules are
    // removed that it never had.
    auto connection = liveConnection();
    if (!connection || !followed_.erase(owner)) return;
    for (const auto& rule : matchRules(owner)) callBusDaemon(connection.get(), "RemoveMatch", rule, atspi::defaultTimeoutMilliseconds);
    // With nobody followed, toolkits stop sending events at all.
    if (followed_.empty() && registered_) {
        registerEvents(connection.get(), "DeregisterEvent", atspi::defaultTimeoutMilliseconds);
        registered_ = false;
    }
}

bool AtspiEventListener::isFollowing(const std::string& owner) {
    std::lock_guard lock(mutex_);
    return followed_.count(owner) > 0;
}

std::vector<std::string> AtspiEventListener::followed() {
    std::lock_guard lock(mutex_);
    return {followed_.begin(), followed_.end()};
}

bool AtspiEventListener::catchUp(const std::string& owner, int timeoutMilliseconds) {
    GObjectHandle<GDBusConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = liveConnection();
        if (!connection || !followed_.count(owner)) return false;
    }
    // The ping runs without mutex_, so a slow application does not hold up other callers. The
    // local handle keeps the connection alive if it is replaced meanwhile.
    countCall(peerInterface, "Ping");
    VariantHandle reply(g_dbus_connection_call_sync(connection.get(), owner.c_str(), "/", peerInterface, "Ping", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds, nullptr, nullptr));
    return reply != nullptr;
}

std::uint64_t AtspiEventListener::connectionGeneration() {
    std::lock_guard lock(mutex_);
    // Called for its effect: a replacement not noticed so far is counted before the number is
    // read.
    liveConnection();
    return generation_;
}

}  // namespace velmo::linux_desktop
