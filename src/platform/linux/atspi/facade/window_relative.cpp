#include <gio/gio.h>

#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/facade/read_scope.h"
#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// Deeper than any widget tree; guards against a parent cycle.
constexpr int topLevelSearchDepth = 64;

bool intersects(const Rect& frame, const Rect& window) {
    return frame.origin.x < window.origin.x + window.size.width && window.origin.x < frame.origin.x + frame.size.width &&
           frame.origin.y < window.origin.y + window.size.height && window.origin.y < frame.origin.y + frame.size.height;
}

bool isApplicationRoot(const AXElement& element) { return element.path == rootPath; }

}  // namespace

std::optional<AXElement> AtspiAccessibility::topLevelOf(const AXElement& element, const AtspiNode& data) {
    ReadScope& scope = threadReadScope();
    if (auto known = scope.topLevels.find(element); known != scope.topLevels.end()) return known->second;
    // Climb to the child of the application; inside a walk the ancestors
    // are already in the scope, so this reads nothing new.
    AXElement current = element;
    std::shared_ptr<const AtspiNode> currentData;
    const AtspiNode* currentNode = &data;
    std::vector<AXElement> path{element};
    for (int depth = 0; depth < topLevelSearchDepth; ++depth) {
        if (!currentNode->exists || !currentNode->parent) return std::nullopt;
        if (isApplicationRoot(*currentNode->parent)) break;
        if (auto known = scope.topLevels.find(*currentNode->parent); known != scope.topLevels.end()) {
            current = known->second;
            break;
        }
        current = *currentNode->parent;
        path.push_back(current);
        currentData = node(current);
        currentNode = currentData.get();
    }
    for (const auto& visited : path) scope.topLevels[visited] = current;
    return current;
}

std::optional<Rect> AtspiAccessibility::topLevelScreenFrame(const AXElement& topLevel, const AtspiNode& topLevelData) {
    ReadScope& scope = threadReadScope();
    if (auto known = scope.topLevelFrames.find(topLevel); known != scope.topLevelFrames.end()) return known->second;
    std::optional<Rect> frame;
    auto pid = pidOfBusName(topLevel.owner);
    if (pid && topLevelData.extents) {
        frame = windowAtPoint_->clientFrame(*pid, topLevelData.name, topLevelData.extents->size.width, topLevelData.extents->size.height);
    }
    scope.topLevelFrames[topLevel] = frame;
    return frame;
}

void AtspiAccessibility::placeOnScreen(const std::vector<AXElement>& elements, const std::vector<std::shared_ptr<AtspiNode>>& nodes) {
    for (std::size_t index = 0; index < elements.size(); ++index) {
        AtspiNode& data = *nodes[index];
        if (!data.exists) continue;
        if (namesOnlyItsClass(data.name, data.axRole.role)) data.name.clear();
        if (!data.extents) continue;
        auto topLevel = topLevelOf(elements[index], data);
        std::shared_ptr<const AtspiNode> topData = topLevel && *topLevel != elements[index] ? node(*topLevel) : nullptr;
        auto window = topLevel ? topLevelScreenFrame(*topLevel, topData ? *topData : data) : std::nullopt;
        if (auto popup = topLevel ? popupScreenFrame(*topLevel, data) : std::nullopt) window = *popup;
        // Without its window's place an element's position is unknown.
        if (!window) {
            data.extents.reset();
            continue;
        }
        data.extents->origin.x += window->origin.x;
        data.extents->origin.y += window->origin.y;
        if (!intersects(*data.extents, *window)) {
            data.extents.reset();
            continue;
        }
        // What the toolkit leaves out: the element is on screen.
        data.states |= AtspiStates{1} << static_cast<unsigned>(ATSPI_STATE_SHOWING);
    }
}

std::optional<std::optional<Rect>> AtspiAccessibility::popupScreenFrame(const AXElement& topLevel, const AtspiNode& data) {
    // The menu is the nearest ancestor that is one; the menu itself stands
    // in the surface its own parent stands in.
    const AtspiNode* current = &data;
    std::shared_ptr<const AtspiNode> held;
    bool inMenu = false;
    for (int depth = 0; depth < topLevelSearchDepth && !inMenu; ++depth) {
        if (!current->parent || *current->parent == topLevel || isApplicationRoot(*current->parent)) return std::nullopt;
        held = node(*current->parent);
        current = held.get();
        inMenu = current->role == ATSPI_ROLE_MENU;
    }
    if (!inMenu || !data.extents) return std::nullopt;
    auto pid = pidOfBusName(topLevel.owner);
    if (!pid) return std::optional<Rect>{};
    auto surface = windowAtPoint_->popupSurface(*pid, *data.extents);
    // On X11 a menu's positions are the screen's, or its window's.
    if (!surface && !windowAtPoint_->positionsAreWindowRelative()) return std::nullopt;
    return surface;
}

Point AtspiAccessibility::toolkitPoint(const AXElement& element, Point screenPoint) {
    if (!bridgeFactsOf(element.owner).windowRelativeExtents) return screenPoint;
    AccessibilityReadScope scope(*this);
    auto data = node(element);
    auto topLevel = topLevelOf(element, *data);
    if (!topLevel) return screenPoint;
    auto window = topLevelScreenFrame(*topLevel, *node(*topLevel));
    if (!window) return screenPoint;
    return {screenPoint.x - window->origin.x, screenPoint.y - window->origin.y};
}

}  // namespace velmo::linux_desktop
