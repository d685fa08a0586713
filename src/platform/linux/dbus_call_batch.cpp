/*
 * Sends a batch of D-Bus method calls down one libdbus connection and pairs replies with calls by
 * serial number. Calls collect until run takes them all, borrows or opens a connection for the bus
 * address, sends them, and reads until every sent call is answered, the shared deadline passes or
 * the connection drops. Idle connections are shared between batches through a pool guarded by a
 * mutex.
 */
#include "platform/linux/dbus_call_batch.h"

#include <dbus/dbus.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

namespace velmo::linux_desktop {

namespace {

// libdbus requires a private connection to be closed before its last reference is dropped, hence
// the order here.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using ConnectionHandle = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<DBusMessage, MessageUnref>;

// Idle private connections by bus address, so that concurrent walks each
// have one and a walk does not pay for a handshake.
class ConnectionPool {
public:
    // The pool is never deleted, so static destruction at exit cannot close connections under a
    // thread still using them.
    static ConnectionPool& shared() {
        static auto* pool = new ConnectionPool;
        return *pool;
    }

    // Takes the most recently returned connection that is still connected, closing dead ones on
    // the way, and otherwise opens a new one after letting go of the lock. Null when connecting or
    // registering fails.
    ConnectionHandle acquire(const std::string& address) {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[address];
            while (!idle.empty()) {
                ConnectionHandle connection = std::move(idle.back());
                idle.pop_back();
                if (dbus_connection_get_is_connected(connection.get())) return connection;
            }
        }
        DBusConnection* connection = dbus_connection_open_private(address.c_str(), nullptr);
        if (!connection) return nullptr;
        ConnectionHandle handle(connection);
        // The bus accepts no calls from a connection before this registration. On failure the
        // handle closes the connection.
        if (!dbus_bus_register(connection, nullptr)) return nullptr;
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        return handle;
    }

    void release(const std::string& address, ConnectionHandle connection) {
        if (!connection || !dbus_connection_get_is_connected(connection.get())) return;
        std::lock_guard lock(mutex_);
        idle_[address].push_back(std::move(connection));
    }

private:
    ConnectionPool() { dbus_threads_init_default(); }

    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<ConnectionHandle>> idle_;
};

// Appends each tuple member as a separate argument, so ("a", 7) goes out as a string and a number.
// An unsupported type returns false with the message half filled, and the caller must drop it.
bool appendArguments(DBusMessage* message, GVariant* parameters) {
    if (!parameters) return true;
    DBusMessageIter iterator;
    dbus_message_iter_init_append(message, &iterator);
    for (gsize index = 0; index < g_variant_n_children(parameters); ++index) {
        VariantHandle child(g_variant_get_child_value(parameters, index));
        if (g_variant_is_of_type(child.get(), G_VARIANT_TYPE_STRING)) {
            const char* text = g_variant_get_string(child.get(), nullptr);
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_STRING, &text);
        } else if (g_variant_is_of_type(child.get(), G_VARIANT_TYPE_UINT32)) {
            dbus_uint32_t number = g_variant_get_uint32(child.get());
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_UINT32, &number);
        } else if (g_variant_is_of_type(child.get(), G_VARIANT_TYPE_INT32)) {
            dbus_int32_t number = g_variant_get_int32(child.get());
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_INT32, &number);
        } else {
            return false;
        }
    }
    return true;
}

// The reply's body as a GVariant tuple, through the wire format both
// libraries share.
VariantHandle bodyOf(DBusMessage* reply) {
    char* blob = nullptr;
    int length = 0;
    if (!dbus_message_marshal(reply, &blob, &length)) return nullptr;
    GObjectHandle<GDBusMessage> message(g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(blob), static_cast<gsize>(length),
                                                                     G_DBUS_CAPABILITY_FLAGS_NONE, nullptr));
    dbus_free(blob);
    if (!message) return nullptr;
    // The message owns the body, so the result takes its own reference. A reply without arguments
    // becomes an empty tuple, which leaves null to mean failure.
    GVariant* body = g_dbus_message_get_body(message.get());
    return VariantHandle(body ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
}

}  // namespace

// The index is also the place of the reply in run's result: the third call added gets 2 and is
// answered in replies[2].
std::size_t DBusCallBatch::add(Call call) {
    calls_.push_back(std::move(call));
    return calls_.size() - 1;
}

std::vector<VariantHandle> DBusCallBatch::run(const std::string& busAddress) {
    std::vector<VariantHandle> replies(calls_.size());
    std::vector<Call> calls = std::move(calls_);
    calls_.clear();
    std::vector<VariantHandle> parameters;
    // Taking ownership before the early returns frees the parameters even when nothing is sent.
    for (auto& call : calls) parameters.emplace_back(call.parameters ? g_variant_ref_sink(call.parameters) : nullptr);
    if (calls.empty() || busAddress.empty()) return replies;

    ConnectionPool& pool = ConnectionPool::shared();
    ConnectionHandle connection = pool.acquire(busAddress);
    if (!connection) return replies;

    std::unordered_map<dbus_uint32_t, std::size_t> slotBySerial;
    int longestTimeout = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Call& call = calls[index];
        MessageHandle message(dbus_message_new_method_call(call.busName.c_str(), call.objectPath.c_str(), call.interfaceName.c_str(), call.method.c_str()));
        if (!message || !appendArguments(message.get(), parameters[index].get())) continue;
        // A call to a name nobody owns then fails instead of making the bus start a service.
        dbus_message_set_auto_start(message.get(), FALSE);
        dbus_uint32_t serial = 0;
        if (dbus_connection_send(connection.get(), message.get(), &serial)) slotBySerial[serial] = index;
        longestTimeout = std::max(longestTimeout, call.timeoutMilliseconds);
    }

    // The whole batch shares the longest time-out: with calls of 800 and 2000 ms, either may take
    // up to 2000.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(longestTimeout);
    while (!slotBySerial.empty()) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0 || !dbus_connection_read_write(connection.get(), static_cast<int>(remaining))) break;
        while (DBusMessage* raw = dbus_connection_pop_message(connection.get())) {
            MessageHandle message(raw);
            auto found = slotBySerial.find(dbus_message_get_reply_serial(raw));
            if (found == slotBySerial.end()) continue;
            std::size_t slot = found->second;
            // An error reply also settles its call: the slot stays null, but nothing more is due
            // on the connection.
            slotBySerial.erase(found);
            if (dbus_message_get_type(raw) != DBUS_MESSAGE_TYPE_METHOD_RETURN) continue;
            VariantHandle body = bodyOf(raw);
            // A body of an unexpected type is dropped and its slot stays null; without a
            // replyType, any body is accepted.
            if (body && (!calls[slot].replyType || g_variant_is_of_type(body.get(), calls[slot].replyType))) replies[slot] = std::move(body);
        }
    }
    // A connection with calls still unanswered would hand their late
    // replies to the next walk; only a clean one goes back to the pool.
    if (slotBySerial.empty()) pool.release(busAddress, std::move(connection));
    return replies;
}

}  // namespace velmo::linux_desktop
