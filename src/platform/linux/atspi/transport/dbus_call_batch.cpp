#include "platform/linux/atspi/transport/dbus_call_batch.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "platform/linux/atspi/transport/dbus_call_counts.h"
#include "platform/linux/atspi/transport/dbus_connection_pool.h"

namespace velmo::linux_desktop {

namespace {

using MessageHandle = DBusReply;

void appendArguments(DBusMessage* message, const std::vector<DBusCallBatch::Argument>& arguments) {
    DBusMessageIter iterator;
    dbus_message_iter_init_append(message, &iterator);
    for (const auto& argument : arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            const char* value = text->c_str();
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_STRING, &value);
        } else if (const auto* unsignedNumber = std::get_if<std::uint32_t>(&argument)) {
            dbus_uint32_t value = *unsignedNumber;
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_UINT32, &value);
        } else {
            dbus_int32_t value = std::get<std::int32_t>(argument);
            dbus_message_iter_append_basic(&iterator, DBUS_TYPE_INT32, &value);
        }
    }
}

// Errors that say the callee is not there. Any other error (the bus's
// limits, its own time-out, a lost peer) says nothing of the object.
constexpr std::array absentErrors{std::string_view(DBUS_ERROR_UNKNOWN_OBJECT), std::string_view(DBUS_ERROR_UNKNOWN_METHOD),
                                  std::string_view(DBUS_ERROR_UNKNOWN_INTERFACE), std::string_view(DBUS_ERROR_SERVICE_UNKNOWN),
                                  std::string_view(DBUS_ERROR_NAME_HAS_NO_OWNER)};

DBusCallBatch::Outcome outcomeOf(DBusMessage* reply, const std::string& replySignature) {
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return dbus_message_has_signature(reply, replySignature.c_str()) ? DBusCallBatch::Outcome::answered : DBusCallBatch::Outcome::refused;
    }
    const char* name = dbus_message_get_error_name(reply);
    bool absent = name && std::find(absentErrors.begin(), absentErrors.end(), std::string_view(name)) != absentErrors.end();
    return absent ? DBusCallBatch::Outcome::refused : DBusCallBatch::Outcome::unanswered;
}

}  // namespace

std::size_t DBusCallBatch::add(Call call) {
    calls_.push_back(std::move(call));
    return calls_.size() - 1;
}

void DBusMessageUnref::operator()(DBusMessage* message) const { dbus_message_unref(message); }

std::vector<DBusReply> DBusCallBatch::run(const std::string& busAddress, const Peer& peer, std::optional<TimePoint> notAfter) {
    std::vector<DBusReply> replies(calls_.size());
    std::vector<Call> calls = std::move(calls_);
    calls_.clear();
    outcomes_.assign(calls.size(), Outcome::unanswered);
    if (calls.empty() || busAddress.empty()) return replies;

    DBusConnectionPool& pool = DBusConnectionPool::shared();
    DBusConnectionHandle connection = pool.acquire(busAddress, peer);
    if (!connection) return replies;

    std::unordered_map<dbus_uint32_t, std::size_t> slotBySerial;
    int longestTimeout = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const Call& call = calls[index];
        // A property read names its property, the one argument worth telling apart.
        const auto* property = call.method == "Get" && call.arguments.size() == 2 ? std::get_if<std::string>(&call.arguments[1]) : nullptr;
        countCall(call.interfaceName, call.method, property ? *property : std::string_view{});
        MessageHandle message(dbus_message_new_method_call(call.busName.c_str(), call.objectPath.c_str(), call.interfaceName.c_str(), call.method.c_str()));
        if (!message) continue;
        appendArguments(message.get(), call.arguments);
        dbus_message_set_auto_start(message.get(), FALSE);
        dbus_uint32_t serial = 0;
        if (dbus_connection_send(connection.get(), message.get(), &serial)) slotBySerial[serial] = index;
        longestTimeout = std::max(longestTimeout, call.timeoutMilliseconds);
    }

    auto lastAnswer = std::chrono::steady_clock::now();
    auto waitUntil = [&] {
        auto patience = lastAnswer + std::chrono::milliseconds(longestTimeout);
        return notAfter ? std::min(patience, *notAfter) : patience;
    };
    while (!slotBySerial.empty()) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil() - std::chrono::steady_clock::now()).count();
        if (remaining <= 0 || !dbus_connection_read_write(connection.get(), static_cast<int>(remaining))) break;
        while (DBusMessage* raw = dbus_connection_pop_message(connection.get())) {
            MessageHandle message(raw);
            auto found = slotBySerial.find(dbus_message_get_reply_serial(raw));
            if (found == slotBySerial.end()) continue;
            std::size_t slot = found->second;
            slotBySerial.erase(found);
            lastAnswer = std::chrono::steady_clock::now();
            outcomes_[slot] = outcomeOf(raw, calls[slot].replySignature);
            if (outcomes_[slot] == Outcome::answered) replies[slot] = std::move(message);
        }
    }
    // A connection with calls still unanswered would hand their late
    // replies to the next walk; only a clean one goes back to the pool.
    if (slotBySerial.empty()) pool.release(busAddress, peer, std::move(connection));
    return replies;
}

}  // namespace velmo::linux_desktop
