/*
 * Answers AX attributes from the fields of a fetched node, without asking the application again.
 * nodeAttribute() looks the name up in a constant table and runs the reader found there, which
 * wraps a field as a success or says that this node does not support the attribute.
 */
#include "platform/linux/atspi/attributes.h"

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

// Check boxes and radio buttons read checked as a number; sliders and spin
// buttons their current value; text roles their text; anything else none.
Result value(const AtspiNode& node) {
    // Check boxes and radio buttons are settled first, from their states alone, so a number or
    // text on the node never replaces the checked value.
    std::string_view role = node.axRole.role;
    if (role == "AXCheckBox" || role == "AXRadioButton") return present(checkedValue(node.states));
    // The number goes before the text: a spin button with both answers the number. One without a
    // current value falls through to its text, and a number on a role not listed here is passed
    // over.
    if (node.currentValue && (role == "AXSlider" || role == "AXIncrementor" || role == "AXProgressIndicator" || role == "AXLevelIndicator"))
        return present(*node.currentValue);
    if (node.text) return present(*node.text);
    return unsupported();
}

// The keys are views of string literals, which last as long as the program; a key made from a
// temporary string would dangle. Readers must capture nothing, since the table holds plain
// function pointers. An empty name is still a successful title, whereas an empty identifier is
// unsupported, and children that went unanswered give cannotComplete, so they are not mistaken for
// an empty list.
const std::unordered_map<std::string_view, Reader> readers{
    {"AXRole", [](const AtspiNode& node) { return present(std::string(node.axRole.role)); }},
    {"AXSubrole", [](const AtspiNode& node) { return node.axRole.subrole ? present(std::string(*node.axRole.subrole)) : unsupported(); }},
    {"AXTitle", [](const AtspiNode& node) { return present(node.name); }},
    {"AXDescription", [](const AtspiNode& node) { return present(node.description); }},
    {"AXIdentifier", [](const AtspiNode& node) { return node.accessibleId.empty() ? unsupported() : present(node.accessibleId); }},
    {"AXChildren", [](const AtspiNode& node) { return node.childrenUnanswered ? Result{AXStatus::cannotComplete, {}} : present(node.children); }},
    {"AXParent", [](const AtspiNode& node) { return node.parent ? present(*node.parent) : unsupported(); }},
    {"AXEnabled", [](const AtspiNode& node) { return present(hasAnyState(node, ATSPI_STATE_SENSITIVE, ATSPI_STATE_ENABLED)); }},
    {"AXFocused", [](const AtspiNode& node) { return present(hasState(node.states, ATSPI_STATE_FOCUSED)); }},
    // A menu-bar item is selected while its menu is open, which GTK 2 and Qt
    // say only by the menu's items showing.
    {"AXSelected",
     [](const AtspiNode& node) {
         if (node.axRole.role == "AXMenuBarItem") return present(hasState(node.states, ATSPI_STATE_SELECTED) || node.menuOpen);
         // An element that cannot be selected answers unsupported, not false. Menu-bar items
         // return above this check and so always get a yes or no.
         return hasState(node.states, ATSPI_STATE_SELECTABLE) ? present(hasState(node.states, ATSPI_STATE_SELECTED)) : unsupported();
     }},
    {"AXMinimized", [](const AtspiNode& node) { return present(hasState(node.states, ATSPI_STATE_ICONIFIED)); }},
    {"AXPosition", [](const AtspiNode& node) { return node.extents ? present(node.extents->origin) : unsupported(); }},
    {"AXSize", [](const AtspiNode& node) { return node.extents ? present(node.extents->size) : unsupported(); }},
    {"AXValue", &value},
    // No common source in this toolkit generation.
    {"AXHelp", [](const AtspiNode&) { return unsupported(); }},
};

}  // namespace

// Two kinds of "no" must stay apart: an empty optional means the table does not know the name,
// while a result with attributeUnsupported, as for AXHelp, is a final answer for this node.
std::optional<AXResult<AXAttributeValue>> nodeAttribute(const AtspiNode& node, std::string_view attribute) {
    auto reader = readers.find(attribute);
    if (reader == readers.end()) return std::nullopt;
    return reader->second(node);
}

// Not simply the opposite of AXEnabled: with states of 0 that attribute reads false, and this is
// false as well.
bool isDisabled(const AtspiNode& node) { return node.states != 0 && !hasAnyState(node, ATSPI_STATE_SENSITIVE, ATSPI_STATE_ENABLED); }

}  // namespace velmo::linux_desktop
