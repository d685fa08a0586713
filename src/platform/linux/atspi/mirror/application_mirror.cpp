#include "platform/linux/atspi/mirror/application_mirror.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

std::size_t mirroredBytes(const AtspiNode& node) {
    std::size_t bytes = sizeof(AtspiNode) + node.name.size() + node.description.size() + node.accessibleId.size();
    if (node.text) bytes += node.text->size();
    for (const auto& child : node.children) bytes += sizeof(AXElement) + child.owner.size() + child.path.size();
    for (const auto& action : node.actions) bytes += sizeof(std::string) + action.size();
    for (const auto& name : node.interfaces) bytes += sizeof(std::string) + name.size();
    return bytes;
}


std::string readingDifference(const AtspiNode& kept, const AtspiNode& fresh) {
    std::string differences;
    auto compare = [&](const char* name, const auto& left, const auto& right) {
        if (left == right) return;
        differences += differences.empty() ? name : std::string(", ") + name;
    };
    compare("exists", kept.exists, fresh.exists);
    compare("role", kept.role, fresh.role);
    compare("states", kept.states, fresh.states);
    compare("name", kept.name, fresh.name);
    compare("description", kept.description, fresh.description);
    compare("accessible id", kept.accessibleId, fresh.accessibleId);
    compare("parent", kept.parent, fresh.parent);
    compare("children", std::tie(kept.childCount, kept.children, kept.childrenPartial), std::tie(fresh.childCount, fresh.children, fresh.childrenPartial));
    compare("interfaces", kept.interfaces, fresh.interfaces);
    compare("menu", std::tie(kept.menuClosed, kept.menuOpen, kept.popsUpForAnother), std::tie(fresh.menuClosed, fresh.menuOpen, fresh.popsUpForAnother));
    compare("extents", kept.extents, fresh.extents);
    compare("actions", kept.actions, fresh.actions);
    compare("value", kept.currentValue, fresh.currentValue);
    compare("text", kept.text, fresh.text);
    compare("entry child", kept.hasEditableTextChild, fresh.hasEditableTextChild);
    compare("protocol role", kept.axRole, fresh.axRole);
    return differences;
}

bool bridgeAgrees(const BridgeCacheItem& item, const AtspiNode& kept, const std::string& owner) {
    std::string keptParent = kept.parent && kept.parent->owner == owner ? kept.parent->path : "";
    return std::tie(item.role, item.states, item.name, item.description, item.childCount, item.parentPath) ==
           std::tie(kept.role, kept.states, kept.name, kept.description, kept.childCount, keptParent);
}

bool childrenAnnounced(const AtspiNode& parent) {
    return parent.exists && !parent.unanswered && !parent.childrenUnanswered && !parent.childrenPartial && !hasState(parent.states, ATSPI_STATE_TRANSIENT);
}

bool eventsCover(const AtspiNode& node) { return childrenAnnounced(node) && !hasState(node.states, ATSPI_STATE_MANAGES_DESCENDANTS); }

std::shared_ptr<AtspiNode> ApplicationMirror::find(const std::string& path) const {
    auto found = nodes_.find(path);
    return found == nodes_.end() ? nullptr : found->second;
}

bool ApplicationMirror::changedSince(const std::string& path, const AtspiNode& node, EventSerial fetchedAt) const {
    if (newerThan(clearedAt_, fetchedAt)) return true;
    if (auto stale = invalidatedAt_.find(path); stale != invalidatedAt_.end() && newerThan(stale->second, fetchedAt)) return true;
    return hasState(node.states, ATSPI_STATE_FOCUSED) && newerThan(focusMovedAt_, fetchedAt);
}

void ApplicationMirror::store(const std::string& path, std::shared_ptr<AtspiNode> node, EventSerial fetchedAt) {
    if (changedSince(path, *node, fetchedAt) || !eventsCover(*node)) return;
    bool focused = hasState(node->states, ATSPI_STATE_FOCUSED);
    forget(path);
    bytes_ += mirroredBytes(*node);
    for (const auto& child : node->children) {
        if (child.owner == owner_) parentOf_[child.path] = path;
    }
    if (focused) focusHolders_.insert(path);
    nodes_.emplace(path, std::move(node));
}

void ApplicationMirror::forget(const std::string& path) {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return;
    bytes_ -= mirroredBytes(*found->second);
    for (const auto& child : found->second->children) {
        if (auto parent = parentOf_.find(child.path); parent != parentOf_.end() && parent->second == path) parentOf_.erase(parent);
    }
    focusHolders_.erase(path);
    nodes_.erase(found);
}

void ApplicationMirror::markInvalidated(const std::string& path) {
    auto [entry, added] = invalidatedAt_.try_emplace(path, eventSerial_);
    entry->second = eventSerial_;
    if (added) trackedBytes_ += trackingCost(path);
}

void ApplicationMirror::markStaleBelow(const std::string& path) {
    if (staleBelow_.insert(path).second) trackedBytes_ += trackingCost(path);
}

void ApplicationMirror::invalidate(const std::string& path) {
    markInvalidated(path);
    forget(path);
}

void ApplicationMirror::invalidateSubtree(const std::string& path) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        auto node = find(current);
        if (!node) {
            // What is below it is known once it is fetched again.
            markInvalidated(current);
            markStaleBelow(current);
            continue;
        }
        for (const auto& child : node->children) {
            if (child.owner == owner_) pending.push_back(child.path);
        }
        invalidate(current);
    }
}

void ApplicationMirror::invalidateChildrenOf(const AtspiNode& node) {
    for (const auto& child : node.children) {
        if (child.owner == owner_) invalidateSubtree(child.path);
    }
}

void ApplicationMirror::fetched(const std::string& path, const AtspiNode& node) {
    auto [before, first] = lastExtents_.try_emplace(path, node.extents);
    if (first) trackedBytes_ += trackingCost(path);
    bool moved = !first && before->second != node.extents;
    before->second = node.extents;
    bool staleBelow = staleBelow_.erase(path) > 0;
    if (staleBelow) trackedBytes_ -= trackingCost(path);
    if (staleBelow || moved) invalidateChildrenOf(node);
}

std::optional<std::string> ApplicationMirror::parentPathOf(const std::string& path) const {
    if (auto known = parentOf_.find(path); known != parentOf_.end()) return known->second;
    auto node = find(path);
    if (node && node->parent && node->parent->owner == owner_) return node->parent->path;
    return std::nullopt;
}

void ApplicationMirror::forgetParentOf(const std::string& path) {
    if (auto parent = parentPathOf(path)) invalidate(*parent);
}

void ApplicationMirror::invalidateFocusHolders() {
    focusMovedAt_ = eventSerial_;
    // As their own focus event would; forgetting them changes the set.
    std::vector<std::string> holders(focusHolders_.begin(), focusHolders_.end());
    for (const auto& path : holders) {
        forgetParentOf(path);
        invalidate(path);
    }
}

void ApplicationMirror::apply(const AccessibilityEvent& event) {
    ++eventSerial_;
    ++eventsSinceObservation_;
    MirrorEffect effect = mirrorEffectOf(event);
    if (effect.childSubtree && event.childPath) invalidateSubtree(*event.childPath);
    if (effect.parentSubtree) {
        if (auto parent = parentPathOf(event.path)) invalidateSubtree(*parent);
    }
    // The parent first: forgetting the element loses the way to it.
    if (effect.parent) forgetParentOf(event.path);
    // Where it stood is known when it was fetched before; else what it
    // holds is forgotten when it is fetched again.
    if (effect.subtreeIfMoved && !lastExtents_.count(event.path)) markStaleBelow(event.path);
    if (effect.subtree) invalidateSubtree(event.path);
    if (effect.element) invalidate(event.path);
    if (effect.application) invalidate(atspi::rootPath);
    if (effect.focusHolders) invalidateFocusHolders();
    if (staleBelow_.size() + lastExtents_.size() + invalidatedAt_.size() > trackedPathsKept) clear();
}

void ApplicationMirror::beginObservation() {
    std::erase_if(invalidatedAt_, [&](const auto& entry) {
        bool old = !newerThan(entry.second, serialAtLastObservation_);
        if (old) trackedBytes_ -= trackingCost(entry.first);
        return old;
    });
    serialAtLastObservation_ = eventSerial_;
    auto root = find(atspi::rootPath);
    if (!root) return;
    for (const auto& window : root->children) forget(window.path);
    forget(atspi::rootPath);
}

std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>> ApplicationMirror::nextToCheck(std::size_t count) {
    std::vector<std::pair<std::string, std::shared_ptr<AtspiNode>>> chosen;
    if (nodes_.empty()) return chosen;
    checkCursor_ %= nodes_.size();
    auto next = std::next(nodes_.begin(), static_cast<std::ptrdiff_t>(checkCursor_));
    for (std::size_t tried = 0; tried < nodes_.size() && chosen.size() < count; ++tried) {
        if (heldToTheTop(next->first)) chosen.emplace_back(next->first, next->second);
        if (++next == nodes_.end()) next = nodes_.begin();
        ++checkCursor_;
    }
    return chosen;
}

bool ApplicationMirror::heldToTheTop(const std::string& path) const {
    std::string current = path;
    for (int depth = 0; depth < maximumDepth; ++depth) {
        auto parent = parentOf_.find(current);
        if (parent == parentOf_.end()) return current == atspi::rootPath;
        if (!nodes_.count(parent->second)) return false;
        current = parent->second;
    }
    return false;
}

std::size_t ApplicationMirror::forgetWhereBridgeDisagrees(const std::vector<BridgeCacheItem>& items) {
    std::unordered_map<std::string_view, const BridgeCacheItem*> byPath;
    for (const auto& item : items) byPath.emplace(item.path, &item);
    std::vector<std::string> disagreeing;
    for (const auto& [path, node] : nodes_) {
        auto item = byPath.find(path);
        // The bridge records what it found when its record began and what
        // was announced since; an element GTK built later, when first asked
        // for, stays out of it, and only events and the checks of kept
        // nodes speak for it.
        if (item != byPath.end() && !bridgeAgrees(*item->second, *node, owner_)) disagreeing.push_back(path);
    }
    for (const auto& path : disagreeing) forget(path);
    return disagreeing.size();
}

void ApplicationMirror::clear() {
    clearedAt_ = eventSerial_;
    staleBelow_.clear();
    parentOf_.clear();
    focusHolders_.clear();
    lastExtents_.clear();
    invalidatedAt_.clear();
    nodes_.clear();
    bytes_ = 0;
    trackedBytes_ = 0;
}

}  // namespace velmo::linux_desktop
