#pragma once

// The translation of AT-SPI roles, states and actions into the protocol's
// accessibility vocabulary. Pure functions, so that a table of cases can
// test them without a desktop.

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::linux_desktop {

// The two 32-bit words of an AT-SPI state set as one bit set.
using AtspiStates = std::uint64_t;

inline bool hasState(AtspiStates states, AtspiStateType state) { return (states >> static_cast<unsigned>(state)) & 1u; }

struct RoleContext {
    AtspiRole role = ATSPI_ROLE_UNKNOWN;
    AtspiStates states = 0;
    std::optional<AtspiRole> parentRole;
    std::int32_t childCount = 0;
    bool hasEditableTextChild = false;
    std::vector<std::string> toolkitActions;
    // A panel that pops up for another element: a GTK 3 popover menu.
    bool popsUpForAnother = false;
};

struct AXRoleAndSubrole {
    std::string_view role;
    std::optional<std::string_view> subrole;
    bool operator==(const AXRoleAndSubrole&) const = default;
};

AXRoleAndSubrole axRoleFor(const RoleContext& context);

bool isTextEntryAXRole(std::string_view axRole);
// Roles whose value is a number: sliders, steppers, scroll bars, indicators.
bool isNumericAXRole(std::string_view axRole);

// What an element offers through interfaces other than its own Action
// interface.
struct DerivedActions {
    bool hasValue = false;              // the Value interface: sliders and spin buttons step
    bool pressSelectsInParent = false;  // a selectable child of a container with the Selection interface
    bool scrollsVertically = false;     // its scroll area has a vertical scroll bar with a value
    bool scrollsHorizontally = false;
};

// The element's AX action names, in the toolkit's order after translation,
// then the derived ones.
std::vector<std::string> axActionNames(std::string_view axRole, const std::vector<std::string>& toolkitActions, const DerivedActions& derived);

// Which toolkit action an AX action stands for, by index; none when the
// element offers nothing it stands for.
std::optional<std::size_t> toolkitActionIndex(std::string_view axRole, const std::vector<std::string>& toolkitActions, std::string_view axAction);

// Whether pressing an element of this role is selecting it in its
// container, when it is selectable there: a tab, a row, a cell, an item.
// A table, list, tree or document is never: selecting a sheet in its
// document is no click on the cell that was under the point.
bool isSelectedByPress(AtspiRole role);

// Whether a child of the application with this role is one of its windows.
bool isApplicationWindowRole(AtspiRole role);

// Whether a window's own child with this role and these states is a popup
// menu that is open.
bool isOpenPopupMenuOfWindow(AtspiRole role, AtspiStates states);

// AXValue of a check box, toggle button, switch or radio button.
double checkedValue(AtspiStates states);

}  // namespace velmo::linux_desktop
