#include "platform/linux/dbus_call_batch.h"

#include <gio/gio.h>

namespace velmo::linux_desktop {

namespace {

struct PendingReplies {
    std::vector<VariantHandle> replies;
    std::size_t outstanding = 0;
};

struct ReplySlot {
    PendingReplies* pending;
    std::size_t index;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* slot = static_cast<ReplySlot*>(data);
    slot->pending->replies[slot->index].reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    --slot->pending->outstanding;
    delete slot;
}

}  // namespace

std::size_t DBusCallBatch::add(Call call) {
    calls_.push_back(std::move(call));
    return calls_.size() - 1;
}

std::vector<VariantHandle> DBusCallBatch::run(GDBusConnection* connection) {
    PendingReplies pending;
    pending.replies.resize(calls_.size());
    if (!connection) {
        for (auto& call : calls_) {
            if (call.parameters) g_variant_unref(g_variant_ref_sink(call.parameters));
        }
        calls_.clear();
        return std::move(pending.replies);
    }
    // Replies are dispatched on the context that is thread-default when a
    // call is made; a private one lets this thread wait for exactly its own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (std::size_t index = 0; index < calls_.size(); ++index) {
        Call& call = calls_[index];
        ++pending.outstanding;
        g_dbus_connection_call(connection, call.busName.c_str(), call.objectPath.c_str(), call.interfaceName.c_str(), call.method.c_str(),
                               call.parameters, call.replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, call.timeoutMilliseconds, nullptr, onReply,
                               new ReplySlot{&pending, index});
    }
    while (pending.outstanding > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    calls_.clear();
    return std::move(pending.replies);
}

}  // namespace velmo::linux_desktop
