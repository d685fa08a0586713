#include "platform/linux/atspi/reading/attributes.h"

#include <string>
#include <unordered_map>

namespace velmo::linux_desktop {

namespace {

using Result = AXResult<AXAttributeValue>;
using Reader = Result (*)(const AtspiNode&);

Result present(AXAttributeValue value) { return {AXStatus::success, std::move(value)}; }
Result unsupported() { return {AXStatus::attributeUnsupported, {}}; }

bool hasAnyState(const AtspiNode& node, AtspiStateType first, AtspiStateType second) {
    return hasState(node.states, first) || hasState(node.states, second);
}

bool isEnabled(const AtspiNode& node) { return hasAnyState(node, ATSPI_STATE_SENSITIVE, ATSPI_STATE_ENABLED); }

std::optional<std::string> subroleOf(const AtspiNode& node) {
    if (!node.axRole.subrole) return std::nullopt;
    return std::string(*node.axRole.subrole);
}

std::optional<std::string> identifierOf(const AtspiNode& node) {
    if (node.accessibleId.empty()) return std::nullopt;
    return node.accessibleId;
}

// A menu-bar item is selected while its menu is open, which GTK 2 and Qt
// say only by the menu's items showing.
std::optional<bool> selectedOf(const AtspiNode& node) {
    if (node.axRole.role == "AXMenuBarItem") return hasState(node.states, ATSPI_STATE_SELECTED) || node.menuOpen;
    if (!hasState(node.states, ATSPI_STATE_SELECTABLE)) return std::nullopt;
    return hasState(node.states, ATSPI_STATE_SELECTED);
}

template <class Value>
Result answered(const std::optional<Value>& value) {
    return value ? present(*value) : unsupported();
}

const std::unordered_map<std::string_view, Reader> readers{
    {"AXRole", [](const AtspiNode& node) { return present(std::string(node.axRole.role)); }},
    {"AXSubrole", [](const AtspiNode& node) { return answered(subroleOf(node)); }},
    {"AXTitle", [](const AtspiNode& node) { return present(node.name); }},
    {"AXDescription", [](const AtspiNode& node) { return present(node.description); }},
    {"AXIdentifier", [](const AtspiNode& node) { return answered(identifierOf(node)); }},
    {"AXChildren", [](const AtspiNode& node) { return node.childrenUnanswered ? Result{AXStatus::cannotComplete, {}} : present(node.children); }},
    {"AXParent", [](const AtspiNode& node) { return answered(node.parent); }},
    {"AXEnabled", [](const AtspiNode& node) { return present(isEnabled(node)); }},
    {"AXFocused", [](const AtspiNode& node) { return present(hasState(node.states, ATSPI_STATE_FOCUSED)); }},
    {"AXSelected", [](const AtspiNode& node) { return answered(selectedOf(node)); }},
    {"AXMinimized", [](const AtspiNode& node) { return present(hasState(node.states, ATSPI_STATE_ICONIFIED)); }},
    {"AXPosition", [](const AtspiNode& node) { return node.extents ? present(node.extents->origin) : unsupported(); }},
    {"AXSize", [](const AtspiNode& node) { return node.extents ? present(node.extents->size) : unsupported(); }},
    {"AXValue", [](const AtspiNode& node) { return answered(valueOf(node)); }},
    // No common source in this toolkit generation.
    {"AXHelp", [](const AtspiNode&) { return unsupported(); }},
};

}  // namespace

// Check boxes and radio buttons read checked as a number; sliders and spin
// buttons their current value; text roles their text; anything else none.
std::optional<AXAttributeValue> valueOf(const AtspiNode& node) {
    std::string_view role = node.axRole.role;
    if (role == "AXCheckBox" || role == "AXRadioButton") return checkedValue(node.states);
    if (node.currentValue && (role == "AXSlider" || role == "AXIncrementor" || role == "AXProgressIndicator" || role == "AXLevelIndicator"))
        return *node.currentValue;
    if (node.text) return *node.text;
    return std::nullopt;
}

AXElementRead nodeRead(const AtspiNode& node) {
    AXElementRead read;
    read.role = std::string(node.axRole.role);
    read.roleKind = roleKindOf(node.axRole.role);
    read.subrole = subroleOf(node);
    read.title = node.name;
    read.description = node.description;
    read.identifier = identifierOf(node);
    read.frame = node.extents;
    read.enabled = isEnabled(node);
    read.focused = hasState(node.states, ATSPI_STATE_FOCUSED);
    read.selected = selectedOf(node);
    read.parent = node.parent;
    return read;
}

std::optional<AXResult<AXAttributeValue>> nodeAttribute(const AtspiNode& node, std::string_view attribute) {
    auto reader = readers.find(attribute);
    if (reader == readers.end()) return std::nullopt;
    return reader->second(node);
}

bool isDisabled(const AtspiNode& node) { return node.states != 0 && !isEnabled(node); }

}  // namespace velmo::linux_desktop
