#pragma once

// The AX attributes a fetched node answers by itself, as a table.

#include <optional>
#include <string_view>

#include "platform/linux/atspi/node.h"

namespace velmo::linux_desktop {

// The attribute's value, or none when the attribute is not one the node
// answers by itself (those need further calls).
std::optional<AXResult<AXAttributeValue>> nodeAttribute(const AtspiNode& node, std::string_view attribute);

// Whether the node's states say it is disabled (neither sensitive nor
// enabled). A node whose states were not read is not taken for disabled.
bool isDisabled(const AtspiNode& node);

}  // namespace velmo::linux_desktop
