#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi/facade/accessibility.h"
#include "platform/linux/atspi/transport/dbus_names.h"
#include "platform/linux/atspi/reading/node.h"

namespace velmo::linux_desktop {

using namespace atspi;

namespace {

// Submenus open inside menus; deeper than any menu a person opens.
constexpr int menuDepthLimit = 8;

bool samePlace(const Rect& a, const Rect& b) { return a.origin == b.origin && a.size == b.size; }

}  // namespace

std::optional<AXElement> AtspiAccessibility::accessibleAtPoint(const AXElement& parent, Point point, std::uint32_t coordinates) {
    VariantHandle reply = callSync(parent, componentInterface, "GetAccessibleAtPoint",
                                   g_variant_new("(iiu)", static_cast<gint32>(std::lround(point.x)), static_cast<gint32>(std::lround(point.y)), coordinates),
                                   "((so))");
    if (!reply) return std::nullopt;
    VariantHandle reference(g_variant_get_child_value(reply.get(), 0));
    const char* busName = nullptr;
    const char* path = nullptr;
    g_variant_get(reference.get(), "(&s&o)", &busName, &path);
    if (!busName || !*busName || !path || std::string_view(path) == nullPath) return std::nullopt;
    return AXElement{busName, path};
}

// On Wayland a GTK 3 menu's popup is a surface the application lists among
// no windows: the menu bar item that opened it publishes the menu's items as
// its own children, placed from the popup's own corner. The open menus are
// the chain of selected items from the menu bar down; the one asked is the
// one whose item at the point, placed through the popups, stands at the
// point, so that a submenu's popup answers for its own items and not its
// parent's.
std::optional<AXElement> AtspiAccessibility::menuItemInFrontPopup(const AXElement& application, int pointX, int pointY,
                                                                  const X11WindowAtPoint::TopLevel& front) {
    if (!windowAtPoint_->positionsAreWindowRelative()) return std::nullopt;
    auto popups = windowAtPoint_->mappedPopups();
    bool popupInFront = std::any_of(popups.begin(), popups.end(), [&](const X11WindowAtPoint::TopLevel& popup) {
        return popup.pid == front.pid && samePlace(popup.frame, front.frame);
    });
    if (!popupInFront) return std::nullopt;
    Rect surface = front.clientFrame.value_or(front.frame);
    Point screenPoint{static_cast<double>(pointX), static_cast<double>(pointY)};
    Point inPopup{screenPoint.x - surface.origin.x, screenPoint.y - surface.origin.y};

    AccessibilityReadScope scope(*this);
    auto menuBar = copyAttributeValue(application, "AXMenuBar");
    if (!menuBar.succeeded() || !std::holds_alternative<AXElement>(*menuBar.value)) return std::nullopt;
    std::vector<AXElement> menus;
    std::vector<AXElement> level = node(std::get<AXElement>(*menuBar.value))->children;
    for (int depth = 0; depth < menuDepthLimit && !level.empty(); ++depth) {
        prefetch(level);
        std::vector<AXElement> next;
        for (const auto& item : level) {
            auto itemNode = node(item);
            // GTK 2 and Qt say an item's menu is open only by its items showing.
            if (!hasState(itemNode->states, ATSPI_STATE_SELECTED) && !itemNode->menuOpen) continue;
            menus.push_back(item);
            next.insert(next.end(), itemNode->children.begin(), itemNode->children.end());
        }
        level = std::move(next);
    }
    // The deepest open menu stands in front of its parents.
    for (auto menu = menus.rbegin(); menu != menus.rend(); ++menu) {
        auto item = accessibleAtPoint(*menu, inPopup, windowCoordinates);
        if (!item || *item == *menu) continue;
        auto placed = node(*item)->extents;
        if (placed && contains(*placed, screenPoint)) return item;
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
