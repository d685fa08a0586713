#include "platform/linux/atspi/application_mirror.h"

#include <vector>

#include "platform/linux/atspi/names.h"

namespace velmo::linux_desktop {

// Added by store() and subtracted by forget(), so a node must not change while it is held: a
// different result the second time would leave the total off for good.
std::size_t mirroredBytes(const AtspiNode& node) {
    std::size_t bytes = sizeof(AtspiNode) + node.name.size() + node.description.size() + node.accessibleId.size();
    if (node.text) bytes += node.text->size();
    for (const auto& child : node.children) bytes += sizeof(AXElement) + child.owner.size() + child.path.size();
    for (const auto& action : node.actions) bytes += sizeof(std::string) + action.size();
    for (const auto& name : node.interfaces) bytes += sizeof(std::string) + name.size();
    return bytes;
}

bool eventsCover(const AtspiNode& node) {
    return node.exists && !node.unanswered && !node.childrenUnanswered && !node.childrenPartial && !hasState(node.states, ATSPI_STATE_TRANSIENT) &&
           !hasState(node.states, ATSPI_STATE_MANAGES_DESCENDANTS);
}

std::shared_ptr<AtspiNode> ApplicationMirror::find(const std::string& path) const {
    auto found = nodes_.find(path);
    return found == nodes_.end() ? nullptr : found->second;
}

void ApplicationMirror::store(const std::string& path, std::shared_ptr<AtspiNode> node, std::uint64_t fetchedAt) {
    if (auto window = windowFrames_.find(path); window != windowFrames_.end()) {
        bool moved = node->exists && window->second != node->extents;
        windowFrames_.erase(window);
        if (moved) clear();
    }
    if (fetchedAt != eventSerial_ || !eventsCover(*node)) return;
    forget(path);
    bytes_ += mirroredBytes(*node);
    for (const auto& child : node->children) {
        if (child.owner == owner_) parentOf_[child.path] = path;
    }
    nodes_.emplace(path, std::move(node));
}

void ApplicationMirror::forget(const std::string& path) {
    auto found = nodes_.find(path);
    if (found == nodes_.end()) return;
    bytes_ -= mirroredBytes(*found->second);
    for (const auto& child : found->second->children) {
        // Another node may have claimed the child since, so the link is erased only while it still
        // names this one. The link from this path to its own parent stays, which lets later events
        // about it reach that parent.
        if (auto parent = parentOf_.find(child.path); parent != parentOf_.end() && parent->second == path) parentOf_.erase(parent);
    }
    nodes_.erase(found);
}

void ApplicationMirror::forgetSubtree(const std::string& path) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        auto node = find(current);
        if (!node) {
            staleBelow_.insert(std::move(current));
            continue;
        }
        for (const auto& child : node->children) {
            if (child.owner == owner_) pending.push_back(child.path);
        }
        forget(current);
    }
}

void ApplicationMirror::fetched(const std::string& path, const AtspiNode& node) {
    if (!staleBelow_.erase(path)) return;
    for (const auto& child : node.children) {
        if (child.owner == owner_) forgetSubtree(child.path);
    }
}

// Prefers the link left by a held parent, which works for elements not held themselves, then the
// element's own parent field. Returns a copy, since dropping nodes erases the links it came from.
std::optional<std::string> ApplicationMirror::parentPathOf(const std::string& path) const {
    if (auto known = parentOf_.find(path); known != parentOf_.end()) return known->second;
    auto node = find(path);
    if (node && node->parent && node->parent->owner == owner_) return node->parent->path;
    return std::nullopt;
}

void ApplicationMirror::forgetParentOf(const std::string& path) {
    if (auto parent = parentPathOf(path)) forget(*parent);
}

void ApplicationMirror::apply(const AccessibilityEvent& event) {
    ++eventSerial_;
    ++eventsSinceRead_;
    MirrorEffect effect = mirrorEffectOf(event);
    if (effect.childSubtree && event.childPath) forgetSubtree(*event.childPath);
    if (effect.parentSubtree) {
        if (auto parent = parentPathOf(event.path)) forgetSubtree(*parent);
    }
    // The parent first: forgetting the element loses the way to it.
    if (effect.parent) forgetParentOf(event.path);
    if (effect.subtree) forgetSubtree(event.path);
    if (effect.element) forget(event.path);
    if (effect.application) forget(atspi::rootPath);
    if (staleBelow_.size() > staleSubtreesKept) clear();
}

void ApplicationMirror::beginObservation() {
    auto root = find(atspi::rootPath);
    if (!root) return;
    for (const auto& window : root->children) {
        if (auto node = find(window.path)) windowFrames_[window.path] = node->extents;
        forget(window.path);
    }
    forget(atspi::rootPath);
}

void ApplicationMirror::clear() {
    windowFrames_.clear();
    staleBelow_.clear();
    parentOf_.clear();
    nodes_.clear();
    bytes_ = 0;
}

}  // namespace velmo::linux_desktop
