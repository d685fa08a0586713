#pragma once

// Receives the accessibility events of the applications it follows, on the
// shared bus connection. Toolkits send events only while some client has
// registered for them, which costs every application on the desktop: the
// registration stands only while at least one application is followed.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/atspi/accessibility_events.h"
#include "platform/linux/atspi/bus.h"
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

    // Changes whenever the bus connection was replaced: events sent in
    // between were lost.
    std::uint64_t connectionGeneration();

private:
    // The live connection, with the filter on it; null without a bus.
    GObjectHandle<GDBusConnection> liveConnection();
    bool callBusDaemon(GDBusConnection* connection, const char* method, const std::string& rule, int timeoutMilliseconds);
    bool registerEvents(GDBusConnection* connection, const char* method, int timeoutMilliseconds);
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
    GObjectHandle<GDBusConnection> connection_;
    guint filterId_ = 0;
    std::uint64_t generation_ = 0;
    std::set<std::string> followed_;
    bool registered_ = false;
};

}  // namespace velmo::linux_desktop
