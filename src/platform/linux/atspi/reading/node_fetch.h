#pragma once

// Reading many accessibles at once. A tree walk is bound by round trips to
// the application, so the calls for a whole level go out together, in three
// rounds: what every element has, what the first round said it offers, and
// the texts and action names the second round asked for.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/reading/node.h"
#include "platform/linux/atspi/transport/dbus_call_batch.h"

namespace velmo::linux_desktop {

struct NodeFetchItem {
    AXElement element;
    int timeoutMilliseconds = 0;
    // The bridge is not known to answer GetAll: each property is asked alone.
    bool propertiesOneByOne = true;
    // The parent's role, when a walk already read it.
    std::optional<AtspiRole> parentRole;
    // The bridge sets no showing state: a visible element's extents are read too.
    bool extentsWhenVisible = false;
    // The bridge answers positions only in window coordinates (GTK 4), and
    // logs a warning for every question in screen coordinates.
    bool windowCoordinates = false;
    // The bridge sets no showing state on menu items (GTK 2): a visible
    // item's extents say whether its menu is open.
    bool menuItemsShowByExtents = false;
    // The bridge's action list costs the application warnings (LibreOffice):
    // the actions are counted, and each is asked for its name.
    bool actionsNamedOneByOne = false;
    // The bridge reads text only up to an end offset it is given (GTK 4).
    bool textUpToLargestOffset = false;
    // The bridge answers the first extents asked of a page with nothing (-1
    // for each field, Gecko) and the same question a moment later.
    bool extentsAnsweredLate = false;
};

// Where the calls go: the bus, or one application's own server.
struct NodeFetchPeer {
    std::string address;
    DBusCallBatch::Peer peer;
};

// Whether a place on the screen lies in a popup that the application with
// this bus name has mapped. GTK 2 keeps a menu's items where they stood
// after the menu closed: only a mapped popup there says it is open.
using PopupHoldsPlace = std::function<bool(const std::string& owner, const Rect& place)>;

// One node per item, in order; a node that could not be read has exists
// false, and unanswered true unless the application said it is not there.
// No call waits past notAfter. Without popupHolds, a menu item of a bridge
// that sets no showing state shows wherever its extents are on screen.
std::vector<std::shared_ptr<AtspiNode>> fetchNodes(const std::vector<NodeFetchItem>& items, const NodeFetchPeer& peer,
                                                   std::optional<DBusCallBatch::TimePoint> notAfter = std::nullopt,
                                                   const PopupHoldsPlace& popupHolds = {});

}  // namespace velmo::linux_desktop
