#pragma once

// Receives the accessibility events of the applications it follows, each
// application's on a bus connection of its own: a busy application's
// backlog then delays neither the calls on the shared connection (the
// registry, reads, actions) nor another application's catch-up. Toolkits
// send events only while some client has registered for them, which costs
// every application on the desktop: the registration, on a connection of
// its own (bus.h), stands only while at least one application is followed.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/mirror/accessibility_events.h"
#include "platform/linux/atspi/transport/bus.h"
#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

class AtspiEventListener {
public:
    struct Receivers {
        // Called on GDBus's worker thread, in the order the bus delivered
        // the events; it must not call the bus.
        std::function<void(const AccessibilityEvent&)> event;
        std::function<void(const std::string& owner)> applicationLeft;
    };

    AtspiEventListener(std::shared_ptr<AtspiBus> bus, Receivers receivers);
    ~AtspiEventListener();
    AtspiEventListener(const AtspiEventListener&) = delete;
    AtspiEventListener& operator=(const AtspiEventListener&) = delete;

    // Starts receiving the application's events; once it has started, the
    // application has taken the registration, so that every change after
    // this returns is announced. Events before a start were not received.
    enum class Following { failed, continued, started };
    Following follow(const std::string& owner, int timeoutMilliseconds);
    void unfollow(const std::string& owner);
    bool isFollowing(const std::string& owner);
    std::vector<std::string> followed();

    // Returns once every event the application sent before the call has
    // been received: the bus keeps one sender's messages in order, so its
    // answer to a ping comes after them. False when it did not answer.
    bool catchUp(const std::string& owner, int timeoutMilliseconds);

    // Changes whenever the registration's connection was lost: toolkits
    // stopped sending, and events sent since were lost.
    std::uint64_t connectionGeneration();

private:
    // One followed application's events, on a connection of its own with
    // the filter on it.
    struct Stream {
        GObjectHandle<GDBusConnection> connection;
        guint filterId = 0;
    };

    // The registration's live connection, opened when `open`; null without
    // a bus. The caller holds the mutex.
    GObjectHandle<GDBusConnection> registration(bool open);
    std::optional<Stream> openStream(const std::string& owner, int timeoutMilliseconds);
    // Closing the connection takes its match rules with it.
    static void closeStream(Stream& stream);
    // The application's stream while it still stands; the caller holds the mutex.
    GObjectHandle<GDBusConnection> streamOf(const std::string& owner);
    bool callBusDaemon(GDBusConnection* connection, const char* method, const std::string& rule, int timeoutMilliseconds);
    bool registerEvents(GDBusConnection* connection, const char* method, int timeoutMilliseconds);
    void deregisterIfNoneFollowed();
    static std::vector<std::string> matchRules(const std::string& owner);
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data);

    // What the filter reaches. GDBus may still be running the filter when
    // it is removed, so the filter holds this by a reference of its own,
    // and the listener closes it on the way out.
    struct Delivery {
        std::mutex mutex;
        bool open = true;
        Receivers receivers;
    };

    std::shared_ptr<AtspiBus> bus_;
    std::shared_ptr<Delivery> delivery_;
    // Held across calls on the bus, which is safe only because the filter,
    // on the thread that reads their replies, never takes it.
    std::mutex mutex_;
    // The connection the registration was made on.
    GObjectHandle<GDBusConnection> connection_;
    std::uint64_t generation_ = 0;
    std::map<std::string, Stream> followed_;
    bool registered_ = false;
};

}  // namespace velmo::linux_desktop
