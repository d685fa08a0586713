// How reads in a mirrored scope use the mirrors (mirror/observation_mirrors.h):
// whether an application's mirror is current for this scope, the bridge's
// record of the application and the few kept nodes read again to catch a
// toolkit that changes without events, and what a fresh fetch leaves in the
// mirror.

#include "platform/linux/atspi/facade/accessibility.h"

#include <chrono>

#include "platform/linux/atspi/facade/read_scope.h"
#include "platform/linux/atspi/mirror/application_mirror.h"
#include "platform/linux/atspi/mirror/observation_mirrors.h"
#include "platform/linux/atspi/reading/bridge_cache.h"
#include "platform/linux/atspi/reading/node_fetch.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/service_log.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// Kept nodes read again and compared before an observation uses the
// mirror: a toolkit that changes an element without an event is caught
// within a few observations, at the cost of a few nodes each.
constexpr std::size_t nodesCheckedPerObservation = 4;
// What the bridge's own record may cost an application at each look.
constexpr auto dearestBridgeRecord = std::chrono::milliseconds(20);

}  // namespace

bool AtspiAccessibility::mirrorsApplication(const std::string& owner) {
    ReadScope& readScope = threadReadScope();
    if (!readScope.mirrored || !mirrors_ || owner == registryName || owner.empty()) return false;
    if (auto known = readScope.mirrorsCurrent.find(owner); known != readScope.mirrorsCurrent.end()) return known->second;
    bool current = bridgeFactsOf(owner).announcesChanges && !unmanagedContainerByBusName_.find(owner).value_or(false) &&
                   mirrors_->prepare(owner, defaultTimeoutMilliseconds) && keptNodesAgreeWithBridge(owner);
    readScope.mirrorsCurrent[owner] = current;
    if (!current) return false;
    // The application and its windows first: a window that moved takes
    // what it holds with it, which no event says of each element.
    AXElement application{owner, rootPath};
    prefetch({application});
    prefetch(node(application)->children);
    current = keptNodesStillHold(owner);
    readScope.mirrorsCurrent[owner] = current;
    return current;
}

bool AtspiAccessibility::keptNodesAgreeWithBridge(const std::string& owner) {
    if (bridgeRecordTooDear_.find(owner).value_or(false)) return true;
    auto asked = std::chrono::steady_clock::now();
    VariantHandle reply = callSync({owner, cachePath}, cacheInterface, "GetItems", nullptr, "(a((so)(so)(so)iiassusau))");
    if (!reply) return false;
    mirrors_->forgetWhereBridgeDisagrees(owner, readBridgeCacheItems(reply.get(), owner));
    // The application builds the whole record while it answers and does
    // nothing else meanwhile (an office suite's record takes tens of
    // milliseconds): one that dear is checked by the sample of kept nodes
    // only, as before the record was read, rather than held up at every look.
    if (std::chrono::steady_clock::now() - asked > dearestBridgeRecord) {
        bridgeRecordTooDear_.put(owner, true);
        logLine(std::string(logPrefix) + "the bridge of " + owner + " took too long to list what it holds; its mirror is checked by samples only");
    }
    return true;
}

bool AtspiAccessibility::keptNodesStillHold(const std::string& owner) {
    auto kept = mirrors_->nodesToCheck(owner, nodesCheckedPerObservation);
    if (kept.empty()) return true;
    std::vector<AXElement> elements;
    std::vector<NodeFetchItem> items;
    for (const auto& [path, node] : kept) {
        elements.push_back({owner, path});
        items.push_back(fetchItemFor(elements.back(), node->parentRole));
    }
    EventSerial serial = mirrors_->eventSerial(owner);
    auto fresh = linux_desktop::fetchNodes(items, peerFor(elements));
    // A change while the check was read is announced by an event of its
    // own; only a difference with no event at all is the toolkit's silence.
    bool announcedMeanwhile = mirrors_->eventSerial(owner) != serial;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        std::string difference = readingDifference(*kept[index].second, *fresh[index]);
        if (difference.empty()) continue;
        if (announcedMeanwhile || fresh[index]->unanswered) return false;
        // What this observation reads is kept instead: an application that
        // does so now and then pays one whole read each time.
        mirrors_->readWholeAgain(owner);
        logLine(std::string(logPrefix) + "the application " + owner + " changed what the observation mirror kept of " + kept[index].first + " (" +
                difference + ") without an event; it is read whole again");
        return true;
    }
    return true;
}

std::shared_ptr<AtspiNode> AtspiAccessibility::mirroredNode(const AXElement& element) {
    if (!mirrorsApplication(element.owner)) return nullptr;
    return mirrors_->find(element.owner, element.path);
}

void AtspiAccessibility::keepInMirror(const std::vector<AXElement>& elements, const std::vector<std::shared_ptr<AtspiNode>>& nodes,
                                      const std::vector<EventSerial>& serials) {
    const ReadScope& readScope = threadReadScope();
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const AXElement& element = elements[index];
        if (!mirrorsApplication(element.owner)) continue;
        // A child is kept only below a parent whose children are announced:
        // those of a container read in part come and go unannounced.
        const auto& parent = nodes[index]->parent;
        bool keep = true;
        if (parent && parent->owner == element.owner) {
            auto parentNode = readScope.nodes.find(*parent);
            keep = parentNode != readScope.nodes.end() && childrenAnnounced(*parentNode->second);
        }
        mirrors_->fetched(element.owner, element.path, nodes[index], serials[index], keep);
    }
}

}  // namespace velmo::linux_desktop
