#include "platform/linux/atspi/facade/accessibility.h"

#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/atspi/facade/front_window.h"
#include "platform/linux/atspi/reading/bridges.h"
#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

constexpr std::chrono::milliseconds lateHitTestPause{50};

}  // namespace

// The system-wide hit test: the process whose window is in front at the
// point (the X stacking order knows; the accessibility tree does not), then
// its window there, then the deepest accessible that contains the point.
// Where the window cannot be told, the application is the answer: the
// point is the process's, and no element of it is known to show there.
AXResult<AXElement> AtspiAccessibility::elementAtPosition(float x, float y) {
    int pointX = static_cast<int>(std::lround(x));
    int pointY = static_cast<int>(std::lround(y));
    // A part of the root that no monitor shows is answered as a point
    // beyond the screen is: nothing is there for a person to see or click.
    if (!isOnAMonitor(monitors_.monitors(), {static_cast<double>(pointX), static_cast<double>(pointY)})) return {AXStatus::cannotComplete, {}};
    auto front = windowAtPoint_->topLevelAt(pointX, pointY);
    if (!front || !front->pid) return {AXStatus::cannotComplete, {}};
    AXElement application = applicationElement(*front->pid);
    if (application.owner.empty()) return {AXStatus::cannotComplete, {}};
    if (auto item = menuItemInFrontPopup(application, pointX, pointY, *front)) return {AXStatus::success, *item};

    auto current = windowAt(application, pointX, pointY, *front);
    if (!current) return {AXStatus::cannotComplete, {}};
    // Nothing below the application can be told to be what shows there; a
    // window behind must not answer for the one in front.
    if (*current == application) return {AXStatus::success, application};

    // The toolkit hit-tests in its own logical pixels: a window whose scale
    // is unknown cannot be asked about a screen point, and no guess may
    // stand for its answer.
    AccessibilityReadScope scope(*this);
    auto space = windowSpace(*current);
    if (!space) return {AXStatus::notEnoughPrecision, {}};
    // Each answer is the child under the point; a bound guards against a
    // toolkit that answers with an ancestor.
    Point asked = toolkitPoint(*current, toToolkit(*space, {static_cast<double>(pointX), static_cast<double>(pointY)}));
    std::uint32_t coordinates = bridgeFactsOf(current->owner).windowRelativeExtents ? windowCoordinates : screenCoordinates;
    auto childAtPoint = [&](const AXElement& parent) { return accessibleAtPoint(parent, asked, coordinates); };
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

// The application's window in front at the point: the one that fits the
// X server's front window there (a menu or popup of the application over
// its own main window, or one of two documents of one process that stand at
// the same place). The application itself when several of its windows are
// at the point and the front one cannot be told; none when none is.
std::optional<AXElement> AtspiAccessibility::windowAt(const AXElement& application, int pointX, int pointY, const X11WindowAtPoint::TopLevel& front) {
    AccessibilityReadScope scope(*this);
    std::vector<AXElement> windows;
    std::vector<AccessibleWindowAtPoint> candidates;
    auto root = node(application);
    prefetch(root->children);
    for (const auto& child : root->children) {
        auto window = node(child);
        if (!isApplicationWindowRole(window->role) || !window->extents || !hasState(window->states, ATSPI_STATE_SHOWING)) continue;
        auto frame = screenFrame(child, *window);
        if (!contains(*frame, {static_cast<double>(pointX), static_cast<double>(pointY)})) continue;
        windows.push_back(child);
        candidates.push_back({window->name, *frame});
    }
    if (windows.empty()) return std::nullopt;
    auto chosen = frontWindowAmong(candidates, {front.frame, front.clientFrame, front.title});
    if (!chosen) return application;
    return windows[*chosen];
}

}  // namespace velmo::linux_desktop
