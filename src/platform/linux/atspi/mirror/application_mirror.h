#pragma once

// What the backend keeps of one application's tree between observations:
// every node a walk fetched, until an event from the application says it
// changed. A node is kept only while nothing could have changed it unseen:
// one fetched while an event about it arrived is used for its walk and not
// kept. Not thread-safe: ObservationMirrors guards it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/linux/atspi/mirror/accessibility_events.h"
#include "platform/linux/atspi/mirror/event_serial.h"
#include "platform/linux/atspi/reading/bridge_cache.h"
#include "platform/linux/atspi/reading/node.h"

namespace velmo::linux_desktop {

class ApplicationMirror {
public:
    explicit ApplicationMirror(std::string owner) : owner_(std::move(owner)) {}

    std::shared_ptr<AtspiNode> find(const std::string& path) const;

    // Counts the events seen; a fetch notes it before it starts, and what
    // it fetched is kept unless an event made it stale since.
    EventSerial eventSerial() const { return eventSerial_; }

    // Keeps a node fetched when the serial was `fetchedAt`, unless an event
    // came since or the node is one events do not cover.
    void store(const std::string& path, std::shared_ptr<AtspiNode> node, EventSerial fetchedAt);

    // Told of every node fetched, kept or not: where an event made a subtree
    // stale below a node the mirror did not hold, the fresh node's children
    // say what was below it; where an element may have moved, its fresh
    // extents say whether what it holds moved with it.
    void fetched(const std::string& path, const AtspiNode& node);

    // The application and its windows are read afresh by every
    // observation: a window moved by the window manager moves everything in
    // it on the screen, and toolkits do not say so. A window that comes back
    // elsewhere takes what it holds with it (fetched()).
    void beginObservation();

    void apply(const AccessibilityEvent& event);

    // A few kept nodes, the next few each time, to be read again and
    // compared: a toolkit that changes something without an event is
    // caught within a few observations. Only nodes held all the way up to
    // the application are chosen: below one an event made stale, what moved
    // with it is known only once it has been read again.
    std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>> nextToCheck(std::size_t count);
    // Forgets every kept node that the bridge's own record of the whole
    // application (reading/bridge_cache.h) tells differently of: a toolkit
    // that changes a name or a state without an event is read afresh
    // there, wherever the change is. How many were forgotten.
    std::size_t forgetWhereBridgeDisagrees(const std::vector<BridgeCacheItem>& items);
    void forget(const std::string& path);
    void clear();

    // What the kept nodes and the paths kept track of cost: an application
    // can send events about long paths (20 KB each) that no node holds.
    std::size_t bytes() const { return bytes_ + trackedBytes_; }
    std::size_t size() const { return nodes_.size(); }
    // Events since the application was last observed; a stream this busy
    // is not worth following.
    std::size_t eventsSinceObservation() const { return eventsSinceObservation_; }
    void markObserved() { eventsSinceObservation_ = 0; }

private:
    // Forgets for an event: a fetch that was under way when the event came
    // is not kept either.
    void invalidate(const std::string& path);
    void invalidateSubtree(const std::string& path);
    void invalidateChildrenOf(const AtspiNode& node);
    void forgetParentOf(const std::string& path);
    void invalidateFocusHolders();
    std::optional<std::string> parentPathOf(const std::string& path) const;
    bool heldToTheTop(const std::string& path) const;
    void markInvalidated(const std::string& path);
    // The mirror's rule of what stays current: whether something newer than
    // the fetch (the mirror emptied, an event about the path, the focus
    // moving away from a node read focused) may have changed the node.
    bool changedSince(const std::string& path, const AtspiNode& node, EventSerial fetchedAt) const;
    void markStaleBelow(const std::string& path);
    static std::size_t trackingCost(const std::string& path) { return sizeof(std::string) + sizeof(EventSerial) + path.size(); }

    // Deeper than any toolkit's tree goes.
    static constexpr int maximumDepth = 256;
    // More paths than this to keep track of, and the mirror starts again.
    static constexpr std::size_t trackedPathsKept = 20000;

    std::string owner_;
    std::unordered_map<std::string, std::shared_ptr<AtspiNode>> nodes_;
    // Nodes not held whose descendants an event made stale: until the node
    // is fetched again, nobody knows which they are.
    std::unordered_set<std::string> staleBelow_;
    // Each held node's children's parent, so that an event about an
    // element the mirror does not hold still reaches its parent.
    std::unordered_map<std::string, std::string> parentOf_;
    // The held nodes that read focused, a few at most, and the event
    // serial at which the focus last may have moved: a node read focused
    // before it is not kept either.
    std::unordered_set<std::string> focusHolders_;
    EventSerial focusMovedAt_ = 0;
    // Where each element stood when it was last fetched: one that stands
    // elsewhere when fetched again took what it holds with it, whether or
    // not its event has arrived yet.
    std::unordered_map<std::string, std::optional<Rect>> lastExtents_;
    // The event serial at which an event last made each path stale, so
    // that a node fetched before it is not kept; entries older than the
    // observation before last are dropped.
    std::unordered_map<std::string, EventSerial> invalidatedAt_;
    EventSerial serialAtLastObservation_ = 0;
    // Nothing fetched before the mirror was last emptied is kept.
    EventSerial clearedAt_ = 0;
    std::size_t checkCursor_ = 0;
    EventSerial eventSerial_ = 0;
    std::size_t eventsSinceObservation_ = 0;
    std::size_t bytes_ = 0;
    // What staleBelow_, lastExtents_ and invalidatedAt_ hold.
    std::size_t trackedBytes_ = 0;
};

// What keeping a node costs, roughly: its strings and lists.
std::size_t mirroredBytes(const AtspiNode& node);

// Whether events keep the node itself current: a transient element (a
// cell a view makes up when asked) and the child list of a container that
// manages its descendants change without events, and a container read in
// part depends on what shows.
bool eventsCover(const AtspiNode& node);

// Whether the bridge's record of an element tells the same of it as the
// kept node does.
bool bridgeAgrees(const BridgeCacheItem& item, const AtspiNode& kept, const std::string& owner);

// What two readings of an element say differently of it ("states, text");
// empty when they agree.
std::string readingDifference(const AtspiNode& kept, const AtspiNode& fresh);

// Whether the node's children may be kept: it was read whole and is no
// transient. A container that manages its descendants is read again every
// time (its cells come and go unannounced), but children that are not
// transient themselves (a list box's rows) are announced like any others.
bool childrenAnnounced(const AtspiNode& parent);

}  // namespace velmo::linux_desktop
