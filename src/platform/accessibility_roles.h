#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/accessibility_names.h"

namespace velmo {

// The roles the service tells apart when it decides what to do with an
// element; every other role is one of many it only reports. The role's
// text ("AXWindow") stays what the service answers.
enum class AXRoleKind {
    other,
    application,
    window,
    sheet,
    menu,
    menuBarItem,
    textArea,
    textField,
    searchField,
    comboBox,
    secureTextField,
    scrollArea,
    webArea,
    table,
    list,
    outline,
};

inline constexpr std::array<std::pair<std::string_view, AXRoleKind>, 15> roleKindsByName{{
    {ax::role_name::application, AXRoleKind::application},
    {ax::role_name::window, AXRoleKind::window},
    {ax::role_name::sheet, AXRoleKind::sheet},
    {ax::role_name::menu, AXRoleKind::menu},
    {ax::role_name::menuBarItem, AXRoleKind::menuBarItem},
    {ax::role_name::textArea, AXRoleKind::textArea},
    {ax::role_name::textField, AXRoleKind::textField},
    {ax::role_name::searchField, AXRoleKind::searchField},
    {ax::role_name::comboBox, AXRoleKind::comboBox},
    {ax::role_name::secureTextField, AXRoleKind::secureTextField},
    {ax::role_name::scrollArea, AXRoleKind::scrollArea},
    {ax::role_name::webArea, AXRoleKind::webArea},
    {ax::role_name::table, AXRoleKind::table},
    {ax::role_name::list, AXRoleKind::list},
    {ax::role_name::outline, AXRoleKind::outline},
}};

constexpr AXRoleKind roleKindOf(std::string_view role) {
    for (const auto& [name, kind] : roleKindsByName) {
        if (name == role) return kind;
    }
    return AXRoleKind::other;
}

inline AXRoleKind roleKindOf(const std::optional<std::string>& role) { return role ? roleKindOf(std::string_view(*role)) : AXRoleKind::other; }

template <std::size_t count>
constexpr bool isRoleAmong(AXRoleKind kind, const std::array<AXRoleKind, count>& kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Roles that hold what a person typed. Their content is a value, never a
// label, and their toolkit's "activate" submits a form rather than pressing.
inline constexpr std::array textEntryRoles{AXRoleKind::textArea, AXRoleKind::textField, AXRoleKind::searchField, AXRoleKind::comboBox,
                                           AXRoleKind::secureTextField};

constexpr bool isTextEntryRole(AXRoleKind kind) { return isRoleAmong(kind, textEntryRoles); }

}  // namespace velmo
