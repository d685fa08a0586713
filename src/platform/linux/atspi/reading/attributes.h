#pragma once

// The AX attributes a fetched node answers by itself: as one typed read,
// and by name through a table of the same readers.

#include <optional>
#include <string_view>

#include "platform/linux/atspi/reading/node.h"

namespace velmo::linux_desktop {

// What the node answers of the attributes AXElementRead holds, its value
// and actions aside.
AXElementRead nodeRead(const AtspiNode& node);
// Its "AXValue": checked as a number, a current value, or text.
std::optional<AXAttributeValue> valueOf(const AtspiNode& node);

// The attribute's value, or none when the attribute is not one the node
// answers by itself (those need further calls).
std::optional<AXResult<AXAttributeValue>> nodeAttribute(const AtspiNode& node, std::string_view attribute);

// Whether the node's states say it is disabled (neither sensitive nor
// enabled). A node whose states were not read is not taken for disabled.
bool isDisabled(const AtspiNode& node);

}  // namespace velmo::linux_desktop
