// Frames and points in the screen's pixels, whatever scale each window's
// toolkit draws at: each window's space is found once per read scope from
// its X window (x11/windows/window_scale.h), and every place read in it is
// converted on the way out, every point on the way into the toolkit's own
// hit test.

#include "platform/accessibility_names.h"
#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/reading/role_mapping.h"
#include "platform/linux/atspi/facade/read_scope.h"
#include "platform/linux/x11/windows/window_scale.h"

namespace velmo::linux_desktop {

using namespace atspi;

std::optional<WindowSpace> AtspiAccessibility::windowSpace(const AXElement& topLevel) {
    ReadScope& scope = threadReadScope();
    if (auto known = scope.windowSpaces.find(topLevel); known != scope.windowSpaces.end()) return known->second;
    std::optional<WindowSpace> space;
    auto data = node(topLevel);
    auto pid = pidOfBusName(topLevel.owner);
    // Window-relative positions are placed by the compositor's own numbers
    // on the way out; their space here is the one they were placed in.
    if (data->exists && data->extents && windowAtPoint_->positionsAreWindowRelative()) space = WindowSpace{data->extents->origin, *data->extents, 1};
    else if (pid && data->exists && data->extents) space = windowSpaceAmong(*data->extents, windowAtPoint_->processWindows(*pid));
    scope.windowSpaces[topLevel] = space;
    return space;
}

bool AtspiAccessibility::drawsUnscaled(const std::string& owner) {
    ReadScope& scope = threadReadScope();
    if (auto known = scope.unscaledApplications.find(owner); known != scope.unscaledApplications.end()) return known->second;
    AXElement application{owner, rootPath};
    auto root = node(application);
    prefetch(root->children);
    bool windowRelative = bridgeFactsOf(owner).windowRelativeExtents;
    bool unscaled = root->exists;
    for (const auto& child : root->children) {
        auto window = node(child);
        // GTK 4 sets no showing state on its windows; others keep hidden
        // windows with stale places, which no X window stands for.
        bool shown = windowRelative || hasState(window->states, ATSPI_STATE_SHOWING);
        if (!window->exists || !window->extents || !shown || !isApplicationWindowRole(window->role)) continue;
        auto space = windowSpace(child);
        if (!space || space->scale != 1) {
            unscaled = false;
            break;
        }
    }
    scope.unscaledApplications[owner] = unscaled;
    return unscaled;
}

std::optional<Rect> AtspiAccessibility::screenFrame(const AXElement& element, const AtspiNode& data) {
    if (!data.extents) return std::nullopt;
    // Most applications draw every window at scale 1: their places need no
    // window of their own, which would cost a climb to it per element.
    if (drawsUnscaled(element.owner)) return data.extents;
    auto topLevel = topLevelOf(element, data);
    if (!topLevel) return data.extents;
    // A window whose space is unknown keeps its toolkit's numbers: they are
    // the screen's on an unscaled desktop, and the mouse path refuses it.
    auto space = windowSpace(*topLevel);
    if (!space || space->scale == 1) return data.extents;
    // The window itself is where the X server has it: its toolkit rounds
    // its logical frame outwards.
    if (*topLevel == element) return space->screenFrame;
    return toScreen(*space, *data.extents);
}

bool isPlacementAttribute(std::string_view attribute) { return attribute == ax::position || attribute == ax::size; }

AXResult<AXAttributeValue> AtspiAccessibility::placementAttribute(const AXElement& element, const AtspiNode& data, std::string_view attribute) {
    AccessibilityReadScope scope(*this);
    auto frame = screenFrame(element, data);
    if (!frame) return {AXStatus::attributeUnsupported, {}};
    if (attribute == ax::position) return {AXStatus::success, frame->origin};
    return {AXStatus::success, frame->size};
}

}  // namespace velmo::linux_desktop
