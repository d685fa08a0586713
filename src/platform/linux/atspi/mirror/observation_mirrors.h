#pragma once

// The mirrors of the applications observed lately, kept current by their
// events. The whole story, in one place:
//
// What is mirrored: for each application observed in the last
// MirrorLimits::quietSeconds, the nodes its observations fetched
// (reading/node.h), by path (mirror/application_mirror.h). Nodes events do
// not cover are never kept: transient cells, the children of a container
// that manages its descendants or was read in part.
//
// How it stays current: the application's events arrive on a connection of
// their own (mirror/event_listener.h); each one advances its mirror's
// EventSerial (mirror/event_serial.h) and makes stale what its rule says
// (mirror/accessibility_events.h): the element, its parent, a subtree, the
// nodes read focused. A fetch notes the serial before its calls go out, and
// what it read is kept only when nothing newer than that serial may have
// changed it (ApplicationMirror::changedSince). The application and its
// windows are read afresh by every observation: a window the window manager
// moved takes what it holds along, unannounced.
//
// When an observation reads from it (facade/mirrored_reads.cpp): only in a
// scope opened with ReadSource::mirror, for an application whose bridge
// announces its changes and that holds no large container of the kind
// that does not manage its descendants, once prepare() has caught up with
// every event the application sent before it and found the mirror
// current. Toolkits change some things without an event (GTK 3 names a
// button after its label, and says nothing when the label changes): the
// bridge's own record of the whole application, one call, is compared
// with every kept node it holds, and a node it tells differently of is
// read afresh (reading/bridge_cache.h). It holds what the bridge found
// when its record began and what was announced since, not what GTK built
// later when first asked for (most of gedit's window): for those,
// and for what the record does not carry (text, values, extents), a few
// kept nodes are read again whole each time.
//
// When it falls back to a fresh read: the first observation of an
// application (following starts once it is over); events lost to a
// reconnect of the registration, or more of them between two observations
// than MirrorLimits::eventsBetweenObservations; an application that did not
// answer the catch-up or whose bridge keeps no record of it; one past its
// event budget (read afresh until it has rested); one whose kept node read
// again differs without an event (read whole once, and mirrored again from
// what that read kept); and whatever no node is kept for. Actions always
// read afresh.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/atspi/mirror/application_mirror.h"
#include "platform/linux/atspi/mirror/event_listener.h"

namespace velmo::linux_desktop {

struct MirrorLimits {
    // How long an application stays followed after its last observation:
    // as long as an observation's element ids can be used.
    double quietSeconds = 30.0;
    std::size_t bytesPerApplication = std::size_t{32} << 20;
    std::size_t bytesInAll = std::size_t{128} << 20;
    // More events than this between two observations is an application
    // busy redrawing itself (a progress bar, a log); reading afresh is
    // cheaper than following it, and a burst that large may have been cut.
    std::size_t eventsBetweenObservations = 20000;
    // More events than this in one second and the application is no
    // longer followed: its stream would keep the reading thread, and the
    // bus daemon, busy for nothing. It is read afresh, and may be followed
    // again once it has rested for quietSeconds.
    std::size_t eventsPerSecond = 5000;
    double sweepEverySeconds = 5.0;
};

class ObservationMirrors {
public:
    ObservationMirrors(std::shared_ptr<AtspiBus> bus, MirrorLimits limits = {});
    ~ObservationMirrors();
    ObservationMirrors(const ObservationMirrors&) = delete;
    ObservationMirrors& operator=(const ObservationMirrors&) = delete;

    // Before an observation reads the application: catches up with its
    // events. False: its mirror cannot be trusted now, and everything is
    // read afresh; the first time, following starts in the background once
    // the observation says it is over.
    bool prepare(const std::string& owner, int timeoutMilliseconds);
    void startFollowing();
    // The application is not to be followed (one already followed stays
    // so): what it keeps goes, and the following prepare() asked for is
    // dropped.
    void forgo(const std::string& owner);

    std::shared_ptr<AtspiNode> find(const std::string& owner, const std::string& path);
    // What a fetch notes before it starts (store() keeps nothing fetched
    // while an event arrived).
    EventSerial eventSerial(const std::string& owner);
    // Every node an observation fetched of a mirrored application; kept
    // when `keep` and no event came since `fetchedAt`.
    void fetched(const std::string& owner, const std::string& path, std::shared_ptr<AtspiNode> node, EventSerial fetchedAt, bool keep);
    // Kept nodes to read again and compare (application_mirror.h).
    std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>> nodesToCheck(const std::string& owner, std::size_t count);
    // What the bridge's record of the application tells differently is
    // forgotten (ApplicationMirror::forgetWhereBridgeDisagrees).
    std::size_t forgetWhereBridgeDisagrees(const std::string& owner, const std::vector<BridgeCacheItem>& items);
    // The application changed what was kept without an event: everything
    // kept goes, and what the observation reads now is kept instead.
    void readWholeAgain(const std::string& owner);

    // What is kept, for tests and benchmarks.
    std::size_t nodesKept(const std::string& owner);
    std::size_t bytesKept();

private:
    struct Followed {
        explicit Followed(const std::string& owner) : mirror(owner) {}
        ApplicationMirror mirror;
        double lastObserved = 0;
        std::uint64_t generation = 0;
        // The second the event budget is counted in, and its events so far.
        double budgetSecond = 0;
        std::size_t eventsThisSecond = 0;
    };

    void receive(const AccessibilityEvent& event);
    void applicationLeft(const std::string& owner);
    // Stops following applications that went quiet or left.
    void sweep();
    void followInBackground(const std::string& owner);
    // An application past its event budget: no longer followed, and read
    // afresh until it has rested. The caller holds the mutex.
    void overBudget(const std::string& owner, double now);
    void stopFollowingOverBudget(const std::string& owner);
    // The background thread: starts following what observations asked for,
    // and sweeps.
    void workUntilClosed();
    // Drops whole mirrors, least recently observed first, until all fit.
    void keepWithinLimits();
    // What all mirrors keep; the caller holds the mutex.
    std::size_t totalBytes() const;

    MirrorLimits limits_;
    std::mutex mutex_;  // never held across a call on the bus (event_listener.h)
    std::unordered_map<std::string, Followed> followed_;
    AtspiEventListener listener_;
    std::set<std::string> toFollow_;
    std::set<std::string> toUnfollow_;
    // Applications past their event budget, and until when they rest.
    std::unordered_map<std::string, double> restingUntil_;
    bool followNow_ = false;
    std::condition_variable wake_;
    bool closed_ = false;
    std::thread worker_;
};

}  // namespace velmo::linux_desktop
