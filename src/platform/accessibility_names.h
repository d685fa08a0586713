#pragma once

#include <string_view>

// The accessibility vocabulary the service reads and compares.
namespace velmo::ax {

// The answer may hold only the visible children of a very large container;
// Accessibility::childrenArePartial tells when.
inline constexpr std::string_view children = "AXChildren";
inline constexpr std::string_view description = "AXDescription";
inline constexpr std::string_view enabled = "AXEnabled";
// Settable as well as readable: it is set with true.
inline constexpr std::string_view focused = "AXFocused";
inline constexpr std::string_view focusedWindow = "AXFocusedWindow";
inline constexpr std::string_view help = "AXHelp";
inline constexpr std::string_view identifier = "AXIdentifier";
// Same text as role_name::menu; the namespace shows whether a name or a role value is meant.
inline constexpr std::string_view menu = "AXMenu";
inline constexpr std::string_view menuBar = "AXMenuBar";
inline constexpr std::string_view parent = "AXParent";
inline constexpr std::string_view position = "AXPosition";
inline constexpr std::string_view role = "AXRole";
inline constexpr std::string_view roleDescription = "AXRoleDescription";
inline constexpr std::string_view selected = "AXSelected";
inline constexpr std::string_view selectedChildren = "AXSelectedChildren";
inline constexpr std::string_view size = "AXSize";
inline constexpr std::string_view subrole = "AXSubrole";
inline constexpr std::string_view title = "AXTitle";
// Settable with text or a number, unlike focused, which takes a bool.
inline constexpr std::string_view value = "AXValue";
inline constexpr std::string_view windows = "AXWindows";

namespace role_name {
inline constexpr std::string_view application = "AXApplication";
inline constexpr std::string_view sheet = "AXSheet";
inline constexpr std::string_view window = "AXWindow";
inline constexpr std::string_view menu = "AXMenu";
inline constexpr std::string_view menuBarItem = "AXMenuBarItem";
inline constexpr std::string_view textArea = "AXTextArea";
inline constexpr std::string_view textField = "AXTextField";
inline constexpr std::string_view searchField = "AXSearchField";
inline constexpr std::string_view comboBox = "AXComboBox";
inline constexpr std::string_view secureTextField = "AXSecureTextField";
inline constexpr std::string_view scrollArea = "AXScrollArea";
inline constexpr std::string_view webArea = "AXWebArea";
inline constexpr std::string_view table = "AXTable";
inline constexpr std::string_view list = "AXList";
inline constexpr std::string_view outline = "AXOutline";
}  // namespace role_name

namespace subrole_name {
inline constexpr std::string_view document = "AXDocument";
}  // namespace subrole_name

namespace action {
// Names for performAction, to be compared with what copyActionNames returns.
inline constexpr std::string_view press = "AXPress";
// Each direction is an action of its own, so an element may offer some and lack others.
inline constexpr std::string_view scrollUp = "AXScrollUp";
inline constexpr std::string_view scrollDown = "AXScrollDown";
inline constexpr std::string_view scrollLeft = "AXScrollLeft";
inline constexpr std::string_view scrollRight = "AXScrollRight";
}  // namespace action

}  // namespace velmo::ax
