#include "platform/linux/atspi/accessibility.h"

#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/atspi/bridges.h"
#include "platform/linux/atspi/names.h"
#include "platform/linux/atspi/node.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

constexpr std::chrono::milliseconds lateHitTestPause{50};

std::optional<AXElement> referenceFrom(GVariant* reference) {
    const char* busName = nullptr;
    const char* path = nullptr;
    g_variant_get(reference, "(&s&o)", &busName, &path);
    if (!busName || !*busName || !path || std::string_view(path) == nullPath) return std::nullopt;
    return AXElement{busName, path};
}

}  // namespace

// The system-wide hit test: the process whose window is in front at the
// point (the X stacking order knows; the accessibility tree does not), then
// its window there, then the deepest accessible that contains the point.
AXResult<AXElement> AtspiAccessibility::elementAtPosition(float x, float y) {
    int pointX = static_cast<int>(std::lround(x));
    int pointY = static_cast<int>(std::lround(y));
    auto front = windowAtPoint_.topLevelAt(pointX, pointY);
    if (!front || !front->pid) return {AXStatus::cannotComplete, {}};
    AXElement application = applicationElement(*front->pid);
    if (application.owner.empty()) return {AXStatus::cannotComplete, {}};

    auto current = windowAt(application, pointX, pointY, front->frame);
    if (!current) return {AXStatus::cannotComplete, {}};

    // Each answer is the child under the point; a bound guards against a
    // toolkit that answers with an ancestor.
    Point asked = toolkitPoint(*current, {static_cast<double>(pointX), static_cast<double>(pointY)});
    std::uint32_t coordinates = bridgeFactsOf(current->owner).windowRelativeExtents ? windowCoordinates : screenCoordinates;
    auto childAtPoint = [&](const AXElement& parent) -> std::optional<AXElement> {
        VariantHandle reply = callSync(parent, componentInterface, "GetAccessibleAtPoint",
                                       g_variant_new("(iiu)", static_cast<gint32>(std::lround(asked.x)), static_cast<gint32>(std::lround(asked.y)),
                                                     coordinates),
                                       "((so))");
        if (!reply) return std::nullopt;
        VariantHandle reference(g_variant_get_child_value(reply.get(), 0));
        return referenceFrom(reference.get());
    };
    for (int depth = 0; depth < 64; ++depth) {
        auto deeper = childAtPoint(*current);
        if (!deeper && depth == 0 && bridgeFactsOf(current->owner).answersFirstHitTestLate) {
            std::this_thread::sleep_for(lateHitTestPause);
            deeper = childAtPoint(*current);
        }
        if (!deeper || *deeper == *current) break;
        current = std::move(deeper);
    }
    return {AXStatus::success, *current};
}

namespace {

constexpr double frameMatchSlack = 2.0;

bool sameFrame(const Rect& left, const Rect& right) {
    return std::abs(left.origin.x - right.origin.x) <= frameMatchSlack && std::abs(left.origin.y - right.origin.y) <= frameMatchSlack &&
           std::abs(left.size.width - right.size.width) <= frameMatchSlack && std::abs(left.size.height - right.size.height) <= frameMatchSlack;
}

}  // namespace

// The application's window that contains the point: the one that stands
// where the X server's front window at the point does (a menu or popup of
// the application over its own main window), else the active one, else the
// first. Without the first rule, the main window's hit test would answer
// with the control under the application's own open menu.
std::optional<AXElement> AtspiAccessibility::windowAt(const AXElement& application, int pointX, int pointY, const Rect& frontFrame) {
    AccessibilityReadScope scope(*this);
    std::optional<AXElement> current;
    int currentRank = -1;
    auto root = node(application);
    prefetch(root->children);
    for (const auto& child : root->children) {
        auto window = node(child);
        if (!isApplicationWindowRole(window->role) || !window->extents || !hasState(window->states, ATSPI_STATE_SHOWING)) continue;
        const Rect& frame = *window->extents;
        if (!contains(frame, {static_cast<double>(pointX), static_cast<double>(pointY)})) continue;
        int rank = sameFrame(frame, frontFrame) ? 2 : hasState(window->states, ATSPI_STATE_ACTIVE) ? 1 : 0;
        if (rank > currentRank) {
            current = child;
            currentRank = rank;
        }
    }
    return current;
}

}  // namespace velmo::linux_desktop
