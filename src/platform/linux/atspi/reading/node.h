#pragma once

// What one AT-SPI accessible said about itself in one fetch.

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi/reading/role_mapping.h"

namespace velmo::linux_desktop {

struct AtspiNode {
    bool exists = false;
    // The application gave no answer in time, for the element or for its
    // children: what is missing may well be there, and reads of it fail as
    // incomplete, never as an element that is gone or has no children.
    bool unanswered = false;
    bool childrenUnanswered = false;
    AtspiRole role = ATSPI_ROLE_INVALID;
    AtspiStates states = 0;
    std::string name;
    std::string description;
    std::string accessibleId;
    std::optional<AXElement> parent;
    std::int32_t childCount = 0;
    std::vector<std::string> interfaces;
    std::vector<AXElement> children;
    // The children are only part of the element's: a container too large to
    // list whole was read by what is visible of it (large_containers.h).
    bool childrenPartial = false;
    // Where each child of a container read by what is visible of it sits
    // there, in the children's order: its index, or a table cell's row and
    // column.
    struct ChildPosition {
        std::int32_t index = -1;
        std::optional<std::int32_t> row;
        std::optional<std::int32_t> column;
    };
    std::vector<ChildPosition> childPositions;
    // A menu whose items do not show: it is closed. One whose items show is
    // open; a menu of a bridge that cannot tell is neither.
    bool menuClosed = false;
    bool menuOpen = false;
    // A panel that pops up for another element (a GTK 3 popover).
    bool popsUpForAnother = false;
    std::optional<Rect> extents;
    std::vector<std::string> actions;
    std::optional<double> currentValue;
    std::optional<std::string> text;
    std::optional<AtspiRole> parentRole;
    bool hasEditableTextChild = false;
    AXRoleAndSubrole axRole{"AXUnknown", {}};

    // How a read of what was not fetched fails.
    AXStatus missingStatus() const { return unanswered || childrenUnanswered ? AXStatus::cannotComplete : AXStatus::invalidElement; }

    bool offers(std::string_view interfaceName) const {
        return std::find(interfaces.begin(), interfaces.end(), interfaceName) != interfaces.end();
    }
};

}  // namespace velmo::linux_desktop
