#pragma once

// What the backend keeps of one application's tree between observations:
// every node a walk fetched, until an event from the application says it
// changed. A node is kept only while nothing could have changed it unseen:
// one fetched while an event arrived is used for its walk and not kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/atspi/accessibility_events.h"
#include "platform/linux/atspi/node.h"

namespace velmo::linux_desktop {

class ApplicationMirror {
public:
    explicit ApplicationMirror(std::string owner) : owner_(std::move(owner)) {}

    std::shared_ptr<AtspiNode> find(const std::string& path) const;

    // Counts the events seen; a fetch notes it before it starts.
    std::uint64_t eventSerial() const { return eventSerial_; }

    // Keeps a node fetched when the serial was `fetchedAt`, unless an event
    // came since or the node is one events do not cover.
    void store(const std::string& path, std::shared_ptr<AtspiNode> node, std::uint64_t fetchedAt);

    // Told of every node fetched, kept or not: where an event made a subtree
    // stale below a node the mirror did not hold, the fresh node's children
    // say what was below it.
    void fetched(const std::string& path, const AtspiNode& node);

    // The application and its windows are read afresh by every
    // observation: a window moved by the window manager moves everything in
    // it on the screen, and toolkits do not say so for each element. A
    // window that comes back elsewhere takes the whole mirror with it.
    void beginObservation();

    void apply(const AccessibilityEvent& event);
    void forget(const std::string& path);
    void clear();

    std::size_t bytes() const { return bytes_; }
    std::size_t size() const { return nodes_.size(); }
    // Events since the mirror was last read; a stream this busy is not
    // worth following.
    std::size_t eventsSinceRead() const { return eventsSinceRead_; }
    void markRead() { eventsSinceRead_ = 0; }

private:
    void forgetSubtree(const std::string& path);
    void forgetParentOf(const std::string& path);
    std::optional<std::string> parentPathOf(const std::string& path) const;

    // More stale subtrees than this, and the mirror starts again.
    static constexpr std::size_t staleSubtreesKept = 4096;

    std::string owner_;
    std::unordered_map<std::string, std::shared_ptr<AtspiNode>> nodes_;
    std::unordered_map<std::string, std::optional<Rect>> windowFrames_;
    // Nodes not held whose descendants an event made stale: until the node
    // is fetched again, nobody knows which they are.
    std::unordered_set<std::string> staleBelow_;
    // Each held node's children's parent, so that an event about an
    // element the mirror does not hold still reaches its parent.
    std::unordered_map<std::string, std::string> parentOf_;
    std::uint64_t eventSerial_ = 0;
    std::size_t eventsSinceRead_ = 0;
    std::size_t bytes_ = 0;
};

// What keeping a node costs, roughly: its strings and lists.
std::size_t mirroredBytes(const AtspiNode& node);

// Whether events keep the node current: a transient element (a cell a
// view makes up when asked) and the children of a container that manages
// its descendants change without events, and a container read in part
// depends on what shows.
bool eventsCover(const AtspiNode& node);

}  // namespace velmo::linux_desktop
