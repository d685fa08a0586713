#include "platform/linux/atspi/facade/accessibility.h"

#include <algorithm>
#include <memory>

namespace velmo::linux_desktop {

namespace {

// A popup's border around its items, and rounding between what the bridge
// and the X server say.
constexpr double placeSlack = 1.0;

bool holds(const Rect& frame, const Rect& place) {
    return place.origin.x >= frame.origin.x - placeSlack && place.origin.y >= frame.origin.y - placeSlack &&
           place.origin.x + place.size.width <= frame.origin.x + frame.size.width + placeSlack &&
           place.origin.y + place.size.height <= frame.origin.y + frame.size.height + placeSlack;
}

}  // namespace

PopupHoldsPlace AtspiAccessibility::popupCheckFor(const std::vector<NodeFetchItem>& items) {
    bool needed = std::any_of(items.begin(), items.end(), [](const NodeFetchItem& item) { return item.menuItemsShowByExtents; });
    if (!needed) return {};
    // The popups are listed once for the whole batch, and only when a menu
    // item there has a place on screen to check.
    auto popups = std::make_shared<std::optional<std::vector<X11WindowAtPoint::TopLevel>>>();
    return [this, popups](const std::string& owner, const Rect& place) {
        if (!*popups) *popups = windowAtPoint_->mappedPopups();
        auto pid = pidOfBusName(owner);
        // A popup that names no process may still be the application's.
        return std::any_of((*popups)->begin(), (*popups)->end(), [&](const X11WindowAtPoint::TopLevel& popup) {
            return (!popup.pid || popup.pid == pid) && holds(popup.frame, place);
        });
    };
}

}  // namespace velmo::linux_desktop
